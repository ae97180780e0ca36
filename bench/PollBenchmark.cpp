// The cost of one steady-state poll on synthetic Messages databases of 100k and 1M messages,
// with the literal query and with ours, in the same run; prints the ratio at the end.
//
//   build/bench/tq_poll_benchmark [Google Benchmark flags]
//
// The databases are generated once into build/bench-data/ and reused. For the run, a connection
// standing for Messages keeps the database open in WAL mode and adds the steady state's fresh
// rows (an incoming SMS with a code, an iMessage and an SMS of the user's own, dated now); they
// are removed at the end.
#include "DatabaseQueue.h"
#include "Message.h"
#include "NotificationManager.h"
#include "NotificationManagerTestAccess.h"
#include "PollQuery.h"
#include "SyntheticChatDatabase.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

const QString windows[] = {QStringLiteral("15 seconds"), QStringLiteral("5 minutes")};

struct Dataset {
    QString path;
    std::unique_ptr<SQLite::Database> messages; // the writer that Messages would be
    std::unique_ptr<DatabaseQueue> queue;       // the watcher's connection
};

std::map<long long, Dataset>& datasets()
{
    static std::map<long long, Dataset> all;
    return all;
}

QString dataPath(long long count)
{
    const QString name = count % 1'000'000 == 0
                             ? QStringLiteral("chat-%1M.db").arg(count / 1'000'000)
                             : QStringLiteral("chat-%1k.db").arg(count / 1000);
    return QStringLiteral(TQ_BENCH_DATA_DIR) + u'/' + name;
}

Dataset& dataset(long long count)
{
    auto& all = datasets();
    if (auto found = all.find(count); found != all.end())
        return found->second;
    Dataset d;
    d.path = ensureSyntheticChatDatabase(dataPath(count), count);
    d.messages = std::make_unique<SQLite::Database>(QFile::encodeName(d.path).toStdString(),
                                                    SQLite::OPEN_READWRITE);
    d.messages->exec("DELETE FROM message WHERE guid LIKE 'bench-fresh-%'");
    d.messages->exec(
        "INSERT INTO message (guid, text, service, is_from_me, date, fallback_hash) VALUES "
        "('bench-fresh-imessage', 'Lunch?', 'iMessage', 0, (unixepoch('now') - 978307200) * "
        "1000000000, NULL), "
        "('bench-fresh-sms', 'Your code is 482913', 'SMS', 0, (unixepoch('now') - 978307200) * "
        "1000000000, 'SMS:+15551234567'), "
        "('bench-fresh-mine', 'Thanks', 'SMS', 1, (unixepoch('now') - 978307200) * 1000000000, "
        "NULL)");
    QString error;
    d.queue = DatabaseQueue::open(d.path, error);
    if (!d.queue) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(d.path), qPrintable(error));
        std::exit(1);
    }
    return all.emplace(count, std::move(d)).first->second;
}

void pollRead(benchmark::State& state, bool literal)
{
    Dataset& d = dataset(state.range(0));
    const QString& window = windows[state.range(1)];
    const QString sql = literal ? literalPollQuery(window) : pollQuery(window);
    std::size_t rows = 0;
    auto once = [&] {
        const auto error =
            d.queue->read([&](DatabaseQueue& db) { rows = db.fetchAll(sql).size(); });
        if (error)
            state.SkipWithError(qPrintable(*error));
    };
    once(); // warm: the statement prepared, the pages in the OS cache
    for (auto _ : state)
        once();
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel(window.toStdString());
}

// One whole poll of the watcher (query, records, walk) in the steady state.
struct Watcher {
    QTemporaryDir config;
    UserDefaults defaults{config.filePath("defaults.json")};
    NotificationManager manager{defaults};
};

void pollMessages(benchmark::State& state)
{
    // One watcher per database and window, made once: Google Benchmark calls this repeatedly.
    static std::map<std::pair<long long, long long>, std::unique_ptr<Watcher>> watchers;
    auto& watcher = watchers[{state.range(0), state.range(1)}];
    if (!watcher) {
        Dataset& d = dataset(state.range(0));
        watcher = std::make_unique<Watcher>();
        NotificationManager& manager = watcher->manager;
        manager.prefCopyToClipboard.set(false);
        manager.prefNotificationExpiration.set(state.range(1) == 0
                                                   ? NotificationExpirationOptions::fiveteenSeconds
                                                   : NotificationExpirationOptions::fiveMinutes);
        NotificationManagerTestAccess::openDatabase(manager, true, d.path); // "DB is ready!"
        manager.pollMessages(true);
        NotificationManagerTestAccess::waitForReads(manager);
    }
    for (auto _ : state) {
        watcher->manager.pollMessages(false);
        NotificationManagerTestAccess::waitForReads(watcher->manager);
    }
    state.SetLabel(windows[state.range(1)].toStdString());
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (const long long count : {100'000LL, 1'000'000LL})
        for (const long long window : {0LL, 1LL})
            b->Args({count, window});
}

BENCHMARK_CAPTURE(pollRead, literal, true)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pollRead, ours, false)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(pollMessages)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// The poll's read as the watcher runs it: handed to the connection's thread while this thread
// sleeps in its event loop, the answer back through that loop. Real time per read, and the CPU
// time of the whole process (both threads) per read as "process_cpu".
void pollReadOnQueue(benchmark::State& state)
{
    Dataset& d = dataset(state.range(0));
    const QString sql = pollQuery(windows[state.range(1)]);
    QEventLoop loop;
    std::size_t rows = 0;
    auto once = [&] {
        d.queue->readAsync(
            &loop, [&](DatabaseQueue& db) { rows = db.fetchAll(sql).size(); },
            [&](const std::optional<QString>& error) {
                if (error)
                    state.SkipWithError(qPrintable(*error));
                loop.quit();
            });
        loop.exec();
    };
    auto processCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    once();
    const double cpuBefore = processCpu();
    for (auto _ : state)
        once();
    state.counters["process_cpu"] =
        benchmark::Counter(processCpu() - cpuBefore, benchmark::Counter::kAvgIterations);
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel(windows[state.range(1)].toStdString());
}
BENCHMARK(pollReadOnQueue)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps each run's time per iteration, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nliteral / ours, one steady-state poll read:\n");
    for (const long long count : {100'000LL, 1'000'000LL}) {
        for (int window = 0; window < 2; ++window) {
            const std::string args = "/" + std::to_string(count) + "/" + std::to_string(window);
            const auto literal = reporter.seconds.find("pollRead/literal" + args);
            const auto ours = reporter.seconds.find("pollRead/ours" + args);
            if (literal == reporter.seconds.end() || ours == reporter.seconds.end())
                continue;
            std::printf("  %8lld messages, %-10s  literal %9.3f ms   ours %8.3f us   ratio %8.0f\n",
                        count, qPrintable(windows[window]), literal->second * 1e3,
                        ours->second * 1e6, literal->second / ours->second);
        }
    }
    for (auto& [count, d] : datasets()) {
        d.queue.reset();
        d.messages->exec("DELETE FROM message WHERE guid LIKE 'bench-fresh-%'");
    }
    benchmark::Shutdown();
    return 0;
}
