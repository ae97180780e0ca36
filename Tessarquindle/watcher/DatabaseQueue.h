#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Message;

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

// The one connection to the Messages database (its record-mapping layer):
// open, a synchronous read, and fetching rows as Message records.
//
// The database is only ever read: it is opened read-only and never created (a missing file is
// an open failure), never with immutable=1 (Messages keeps writing it in WAL mode and every poll
// must see the new rows), and no statement outlives the read that ran it (a statement left
// active would keep its read transaction and pin an old WAL snapshot).
//
// Reads run on the calling thread. A record-mapping layer would run them on a serial queue of its
// own while the caller waits; here the caller is always the main thread, which waits anyway, and
// the action (the scan of a poll) publishes the code, emits signals to the views and uses the
// clipboard, all of which belong on the main thread. So a second thread would buy nothing but a
// hand-off in each direction. The object is used from one thread only; there are no locks.
class DatabaseQueue {
public:
    // Opens `path` read-only and reads the schema table, so that a file that is missing, is no
    // database, or cannot be read fails here. Returns the connection, or none with `error` set to
    // the failure's description.
    static std::unique_ptr<DatabaseQueue> open(const QString& path, QString& error);

    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // Runs `action` with the connection before returning. Whatever the action throws is caught
    // here: the result is its description, or none when the action completed.
    std::optional<QString> read(const std::function<void(DatabaseQueue&)>& action);

    // Every result row of `sql` as a Message, in the rows' order. Throws on any error while
    // preparing or stepping the statement or making a record (Message's construction throws);
    // the statement is reset in every case. Meant to run inside read().
    std::vector<std::shared_ptr<const Message>> fetchAll(const QString& sql);

    // Prepared statements kept for reuse (each reset after its use). For tests.
    std::size_t cachedStatementCount() const { return m_statements.size(); }

    SQLite::Database& database() { return *m_database; }

private:
    explicit DatabaseQueue(std::unique_ptr<SQLite::Database> database);

    SQLite::Statement& statement(const std::string& sql);

    std::unique_ptr<SQLite::Database> m_database;
    // By query text: the poll's text only changes with the expiration option (five values).
    std::map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
};
