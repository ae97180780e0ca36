#include "DatabaseQueue.h"

#include "Message.h"

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <exception>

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
    if (path.isEmpty()) { // SQLite would open a private temporary database
        error = QStringLiteral("no database path");
        return nullptr;
    }
    // SQLite here treats a name starting with "file:" as a URI; an absolute path never does.
    const QByteArray fileName = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    try {
        // Read-only and never created: no OPEN_CREATE, so a missing file fails here. No busy
        // timeout: the main thread waits for every read, so a database locked by a writer fails
        // the read at once ("database is locked") and the next poll tries again.
        auto database =
            std::make_unique<SQLite::Database>(fileName.constData(), SQLite::OPEN_READONLY);
        // A read-only connection cannot checkpoint, but say so anyway: closing it must never
        // write the database file, whoever else has it open.
        sqlite3_db_config(database->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        {
            // Opening a file reads nothing yet; reading the schema table makes a file that is no
            // database (or a folder, or unreadable) fail at open rather than at the first poll.
            SQLite::Statement schema(*database, "SELECT * FROM sqlite_master LIMIT 1");
            schema.executeStep();
        } // finalised here: no read transaction stays open
        return std::unique_ptr<DatabaseQueue>(new DatabaseQueue(std::move(database)));
    } catch (const std::exception& e) {
        error = describe(e);
        return nullptr;
    }
}

DatabaseQueue::DatabaseQueue(std::unique_ptr<SQLite::Database> database)
    : m_database(std::move(database))
{
}

DatabaseQueue::~DatabaseQueue()
{
    m_statements.clear(); // statements before their connection
}

std::optional<QString> DatabaseQueue::read(const std::function<void(DatabaseQueue&)>& action)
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

SQLite::Statement& DatabaseQueue::statement(const std::string& sql)
{
    if (auto found = m_statements.find(sql); found != m_statements.end())
        return *found->second;
    if (m_statements.size() >= maxCachedStatements)
        m_statements.clear();
    auto prepared = std::make_unique<SQLite::Statement>(*m_database, sql);
    return *m_statements.emplace(sql, std::move(prepared)).first->second;
}

std::vector<std::shared_ptr<const Message>> DatabaseQueue::fetchAll(const QString& sql)
{
    SQLite::Statement& query = statement(sql.toStdString());
    ResetOnExit reset(query);
    std::vector<std::shared_ptr<const Message>> records;
    while (query.executeStep())
        records.push_back(std::make_shared<const Message>(query));
    return records;
}
