#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class Message;
class QObject;

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

// The one connection to the Messages database (its record-mapping layer): open, reads on the
// connection's own serial queue, and fetching rows as Message records.
//
// The database is only ever read: it is opened read-only and never created (a missing file is
// an open failure), never with immutable=1 (Messages keeps writing it in WAL mode and every poll
// must see the new rows), and no statement outlives the read that ran it (a statement left
// active would keep its read transaction and pin an old WAL snapshot).
//
// Reads run on a thread of the connection's own, one after the other. A read can block for
// seconds inside SQLite: while another process holds the WAL index's lock bytes, SQLite retries
// the read lock with sleeps for about 10 s before it fails ("locking protocol"), and no busy
// timeout reaches that loop. So the interface thread hands reads over (readAsync) and goes on.
// The connection and its statements are touched only by the queue's thread while a read runs.
class DatabaseQueue {
public:
    // Whether the database path still names the file this connection opened.
    enum class PathState { opened, replaced, gone };

    // Opens `path` read-only and reads the schema table on the queue, the caller waiting, so that
    // a file that is missing, is no database, or cannot be read fails here. Returns the
    // connection, or none with `error` set to the failure's description.
    static std::unique_ptr<DatabaseQueue> open(const QString& path, QString& error);
    // Only the first half of open(): opens the file and reads nothing, so it never waits for a
    // lock. verify() on the queue completes the open.
    static std::unique_ptr<DatabaseQueue> connect(const QString& path, QString& error);
    // Reads the schema table; throws what makes the file unusable. Meant to run inside a read.
    void verify();
    // Why a SQLite library of this version (sqlite3_libversion_number() and its text) cannot
    // run the poll query; none when it can. A library older than the one we were built against
    // can still be loaded at run time.
    static std::optional<QString> libraryVersionProblem(int versionNumber, const QString& version);

    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    using Action = std::function<void(DatabaseQueue&)>;
    // Error description, or none when the action completed.
    using Done = std::function<void(const std::optional<QString>& error)>;

    // Runs `action` on the queue while the caller waits. Whatever the action throws is caught:
    // the result is its description, or none when the action completed.
    std::optional<QString> read(const Action& action);
    // Runs `action` on the queue and returns at once; `done` then runs on the thread of
    // `context` (through its event loop) with what read() would have returned, unless `context`
    // is destroyed first. `context` must outlive the queue (its owner, say): reads handed over
    // still run, and answer, while the queue is being destroyed.
    void readAsync(QObject* context, Action action, Done done);
    // Runs `action` on the queue and waits for it at most `wait`. Answered in time: true, with
    // `error` as read() gives it. Otherwise false at once, and `late` gets the answer as
    // readAsync's `done` would.
    bool readWithin(std::chrono::milliseconds wait, Action action, std::optional<QString>& error,
                    QObject* context, Done late);

    // Every result row of `sql` as a Message, in the rows' order. Throws on any error while
    // preparing or stepping the statement or making a record (Message's construction throws);
    // the statement is reset in every case. Meant to run inside a read.
    std::vector<std::shared_ptr<const Message>> fetchAll(const QString& sql);

    // Looks at the path again: a file renamed over it, a replaced folder or a deleted file no
    // longer is the opened one. Meant to run inside a read (it touches the file system).
    PathState pathState() const;

    // Prepared statements kept for reuse (each reset after its use). For tests.
    std::size_t cachedStatementCount() const { return m_statements.size(); }

    SQLite::Database& database() { return *m_database; }

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    DatabaseQueue(std::unique_ptr<SQLite::Database> database, QByteArray fileName,
                  FileIdentity identity);

    std::optional<QString> run(const Action& action);
    void post(std::function<void()> job);
    void serve();
    SQLite::Statement& statement(const QString& sql);
    static std::optional<FileIdentity> identityOf(const QByteArray& fileName);

    std::unique_ptr<SQLite::Database> m_database;
    const QByteArray m_fileName;
    const FileIdentity m_identity;
    // By query text: the poll's text only changes with the expiration option (five values).
    // Keyed by the text as given, so that a poll finds its statement without converting it.
    std::map<QString, std::unique_ptr<SQLite::Statement>> m_statements;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once everything it uses exists
};
