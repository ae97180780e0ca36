// The cost of one steady-state poll on synthetic Messages databases of 100k and 1M messages,
// with the literal query and with ours, in the same run; prints the ratio at the end.
//
//   build/bench/tq_poll_benchmark [Google Benchmark flags]
//
// The databases are generated once into build/bench-data/ and reused. For the run, a connection
// standing for Messages keeps the database open in WAL mode. Each case first adds the steady
// state's fresh rows anew (an incoming SMS with a code, an iMessage and an SMS of the user's own,
// dated now), so a case run long after the first still finds the SMS inside its window, and
// fails unless the window holds exactly that SMS when it ends; the rows are removed at the end.
// Every case runs 5 rounds by default (--benchmark_repetitions=N for another count) and is
// reported as min / median / max over them.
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
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

#include <algorithm>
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
    QString error;
    d.queue = DatabaseQueue::open(d.path, error);
    if (!d.queue) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(d.path), qPrintable(error));
        std::exit(1);
    }
    return all.emplace(count, std::move(d)).first->second;
}

// The steady state's fresh rows, dated now (replacing those of an earlier case, which may have
// aged out of the 15-second window by now).
void addFreshRows(Dataset& d)
{
    SQLite::Transaction transaction(*d.messages);
    d.messages->exec("DELETE FROM message WHERE guid LIKE 'bench-fresh-%'");
    d.messages->exec(
        "INSERT INTO message (guid, text, service, is_from_me, date, fallback_hash) VALUES "
        "('bench-fresh-imessage', 'Lunch?', 'iMessage', 0, (unixepoch('now') - 978307200) * "
        "1000000000, NULL), "
        "('bench-fresh-sms', 'Your code is 482913', 'SMS', 0, (unixepoch('now') - 978307200) * "
        "1000000000, 'SMS:+15551234567'), "
        "('bench-fresh-mine', 'Thanks', 'SMS', 1, (unixepoch('now') - 978307200) * 1000000000, "
        "NULL)");
    transaction.commit();
}

// A case measures the steady state only if the window still holds the fresh SMS, and only it,
// when the case ends.
void checkWindowHoldsFreshSms(benchmark::State& state, Dataset& d, const QString& window)
{
    std::vector<std::shared_ptr<const Message>> rows;
    const auto error =
        d.queue->read([&](DatabaseQueue& db) { rows = db.fetchAll(pollQuery(window)); });
    if (error)
        state.SkipWithError(qPrintable(*error));
    else if (rows.size() != 1 || rows.front()->guid != u"bench-fresh-sms")
        state.SkipWithError(
            ("the window held " + std::to_string(rows.size()) + " rows, not the fresh SMS")
                .c_str());
}

void pollRead(benchmark::State& state, bool literal)
{
    Dataset& d = dataset(state.range(0));
    addFreshRows(d);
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
    checkWindowHoldsFreshSms(state, d, window);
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
    Dataset& d = dataset(state.range(0));
    addFreshRows(d);
    if (!watcher) {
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
    // The fresh SMS has a new ROWID but the same guid: the walk stops at it on the first row.
    watcher->manager.pollMessages(false);
    NotificationManagerTestAccess::waitForReads(watcher->manager);
    for (auto _ : state) {
        watcher->manager.pollMessages(false);
        NotificationManagerTestAccess::waitForReads(watcher->manager);
    }
    checkWindowHoldsFreshSms(state, d, windows[state.range(1)]);
    state.SetLabel(windows[state.range(1)].toStdString());
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (const long long count : {100'000LL, 1'000'000LL})
        for (const long long window : {0LL, 1LL})
            b->Args({count, window});
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics(
        "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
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

// Keeps each case's min, median and max time per iteration (seconds), to print the summary.
class SpreadReporter : public benchmark::ConsoleReporter {
public:
    SpreadReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.error_occurred)
                continue;
            const double value =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            benchmark::BenchmarkName name = run.run_name;
            name.repetitions.clear();
            Spread& spread = spreads[name.str()];
            if (run.aggregate_name == "min")
                spread.min = value;
            else if (run.aggregate_name == "median")
                spread.median = value;
            else if (run.aggregate_name == "max")
                spread.max = value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Spread {
        double min = 0, median = 0, max = 0;
    };
    std::map<std::string, Spread> spreads;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Five rounds by default, for the spread; flags given on the command line come later and win.
    std::vector<char*> arguments{argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                                 const_cast<char*>("--benchmark_display_aggregates_only=true")};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& spreads = reporter.spreads;
    const auto microseconds = [](const SpreadReporter::Spread& s) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f us", s.min * 1e6, s.median * 1e6,
                      s.max * 1e6);
        return std::string(text);
    };
    std::printf("\nmin / median / max over the rounds; literal / ours from the medians:\n");
    for (const long long count : {100'000LL, 1'000'000LL}) {
        for (int window = 0; window < 2; ++window) {
            const std::string args = "/" + std::to_string(count) + "/" + std::to_string(window);
            const auto literal = spreads.find("pollRead/literal" + args);
            const auto ours = spreads.find("pollRead/ours" + args);
            const auto whole = spreads.find("pollMessages" + args);
            std::printf("  %8lld messages, %-10s", count, qPrintable(windows[window]));
            if (literal != spreads.end())
                std::printf("  literal %.0f / %.0f / %.0f ms", literal->second.min * 1e3,
                            literal->second.median * 1e3, literal->second.max * 1e3);
            if (ours != spreads.end())
                std::printf("  ours %s", microseconds(ours->second).c_str());
            if (literal != spreads.end() && ours != spreads.end())
                std::printf("  ratio %.0f", literal->second.median / ours->second.median);
            if (whole != spreads.end())
                std::printf("  pollMessages %s", microseconds(whole->second).c_str());
            std::printf("\n");
        }
    }
    for (auto& [count, d] : datasets()) {
        d.queue.reset();
        d.messages->exec("DELETE FROM message WHERE guid LIKE 'bench-fresh-%'");
    }
    benchmark::Shutdown();
    return 0;
}
