#include "DatabaseQueue.h"

#include "Message.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <exception>
#include <future>
#include <sys/stat.h>

namespace {

// More prepared statements than the five poll texts (and the literal text in the
// benchmark) mean someone is fetching ad-hoc SQL: start over rather than grow.
constexpr std::size_t maxCachedStatements = 16;

QString describe(const SQLite::Exception& e)
{
    return QStringLiteral("SQLite error %1: %2")
        .arg(e.getErrorCode())
        .arg(QString::fromUtf8(e.what()));
}

QString describe(const std::exception& e)
{
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e))
        return describe(*sqlite);
    return QString::fromUtf8(e.what());
}

// Resets a statement when the fetch leaves, by return or by exception. tryReset() doesn't throw:
// after a failed step it only repeats that step's error, which the fetch has already thrown.
class ResetOnExit {
public:
    explicit ResetOnExit(SQLite::Statement& statement)
        : m_statement(statement)
    {
    }
    ~ResetOnExit() { m_statement.tryReset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    SQLite::Statement& m_statement;
};

} // namespace

std::unique_ptr<DatabaseQueue> DatabaseQueue::open(const QString& path, QString& error)
{
    auto queue = connect(path, error);
    if (!queue)
        return nullptr;
    if (const auto failure = queue->read([](DatabaseQueue& db) { db.verify(); })) {
        error = *failure;
        return nullptr;
    }
    return queue;
}

std::unique_ptr<DatabaseQueue> DatabaseQueue::connect(const QString& path, QString& error)
{
    if (path.isEmpty()) { // SQLite would open a private temporary database
        error = QStringLiteral("no database path");
        return nullptr;
    }
    if (const auto problem = libraryVersionProblem(sqlite3_libversion_number(),
                                                   QString::fromLatin1(sqlite3_libversion()))) {
        error = *problem;
        return nullptr;
    }
    // SQLite here treats a name starting with "file:" as a URI; an absolute path never does.
    const QByteArray fileName = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // Taken before the open: should the file be replaced in between, the next look at the path
    // finds another file and the connection is made again, rather than never.
    const std::optional<FileIdentity> identity = identityOf(fileName);
    try {
        // Read-only and never created: no OPEN_CREATE, so a missing file fails here. No busy
        // timeout: a database locked by a writer fails the read at once ("database is locked")
        // and the next poll tries again.
        auto database =
            std::make_unique<SQLite::Database>(fileName.constData(), SQLite::OPEN_READONLY);
        // A read-only connection cannot checkpoint, but say so anyway: closing it must never
        // write the database file, whoever else has it open.
        sqlite3_db_config(database->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return std::unique_ptr<DatabaseQueue>(
            new DatabaseQueue(std::move(database), fileName, identity.value_or(FileIdentity{})));
    } catch (const std::exception& e) {
        error = describe(e);
        return nullptr;
    }
}

std::optional<QString> DatabaseQueue::libraryVersionProblem(int versionNumber,
                                                            const QString& version)
{
    constexpr int unixepochSince = 3'038'000; // the poll query's unixepoch()
    if (versionNumber >= unixepochSince)
        return std::nullopt;
    return QStringLiteral("SQLite %1 is older than 3.38.0, which the poll query needs")
        .arg(version);
}

void DatabaseQueue::verify()
{
    // Opening a file reads nothing yet; reading the schema table makes a file that is no database
    // (or a folder, or unreadable) fail at open rather than at the first poll. Finalised at once:
    // no read transaction stays open.
    SQLite::Statement schema(*m_database, "SELECT * FROM sqlite_master LIMIT 1");
    schema.executeStep();
}

DatabaseQueue::DatabaseQueue(std::unique_ptr<SQLite::Database> database, QByteArray fileName,
                             FileIdentity identity)
    : m_database(std::move(database))
    , m_fileName(std::move(fileName))
    , m_identity(identity)
    , m_thread([this] { serve(); })
{
}

DatabaseQueue::~DatabaseQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();      // after the reads handed over: their callers wait for their answers
    m_statements.clear(); // statements before their connection
}

void DatabaseQueue::serve()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, and nothing left to run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

void DatabaseQueue::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

std::optional<QString> DatabaseQueue::run(const Action& action)
{
    try {
        action(*this);
        return std::nullopt;
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::optional<QString> DatabaseQueue::read(const Action& action)
{
    std::promise<std::optional<QString>> answer;
    post([&] { answer.set_value(run(action)); });
    return answer.get_future().get();
}

void DatabaseQueue::readAsync(QObject* context, Action action, Done done)
{
    post([this, context, action = std::move(action), done = std::move(done)]() mutable {
        std::optional<QString> error = run(action);
        // Qt drops the call should `context` be destroyed before its thread gets to it.
        QMetaObject::invokeMethod(
            context, [done = std::move(done), error = std::move(error)] { done(error); },
            Qt::QueuedConnection);
    });
}

bool DatabaseQueue::readWithin(std::chrono::milliseconds wait, Action action,
                               std::optional<QString>& error, QObject* context, Done late)
{
    // Who takes the answer is settled under the lock: the caller while it waits, `late` after.
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        bool answered = false;
        bool abandoned = false;
        std::optional<QString> error;
    };
    auto answer = std::make_shared<Answer>();
    post([this, answer, context, action = std::move(action), late = std::move(late)]() mutable {
        std::optional<QString> result = run(action);
        const std::lock_guard lock(answer->mutex);
        if (answer->abandoned) {
            QMetaObject::invokeMethod(
                context, [late = std::move(late), result = std::move(result)] { late(result); },
                Qt::QueuedConnection);
            return;
        }
        answer->error = std::move(result);
        answer->answered = true;
        answer->ready.notify_one();
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->ready.wait_for(lock, wait, [&] { return answer->answered; })) {
        answer->abandoned = true;
        return false;
    }
    error = std::move(answer->error);
    return true;
}

DatabaseQueue::PathState DatabaseQueue::pathState() const
{
    const std::optional<FileIdentity> now = identityOf(m_fileName);
    if (!now)
        return PathState::gone;
    return *now == m_identity ? PathState::opened : PathState::replaced;
}

std::optional<DatabaseQueue::FileIdentity> DatabaseQueue::identityOf(const QByteArray& fileName)
{
    struct stat info {};
    if (::stat(fileName.constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

SQLite::Statement& DatabaseQueue::statement(const QString& sql)
{
    if (auto found = m_statements.find(sql); found != m_statements.end())
        return *found->second;
    if (m_statements.size() >= maxCachedStatements)
        m_statements.clear();
    auto prepared = std::make_unique<SQLite::Statement>(*m_database, sql.toStdString());
    return *m_statements.emplace(sql, std::move(prepared)).first->second;
}

std::vector<std::shared_ptr<const Message>> DatabaseQueue::fetchAll(const QString& sql)
{
    SQLite::Statement& query = statement(sql);
    ResetOnExit reset(query);
    std::vector<std::shared_ptr<const Message>> records;
    while (query.executeStep())
        records.push_back(std::make_shared<const Message>(query));
    return records;
}
