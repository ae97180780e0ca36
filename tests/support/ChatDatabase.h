#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace SQLite {
class Database;
}

// A chat.db of our own making, standing for the Messages database: the real macOS 15 `message`
// table with all its indexes (tests/fixtures/chatdb-message-schema.sql), in WAL mode unless asked
// otherwise, written through a connection of the process that holds this object.
class ChatDatabase {
public:
    enum class Journal { wal, rollback };

    // One row of `message`; the columns the watcher reads, everything else the table's default.
    struct Row {
        std::optional<QString> text;
        // The archived body (typedstream bytes) or none. Rows with text NULL and a real archived
        // body come with tests/support/TypedStreamBuilder.
        std::optional<QByteArray> attributedBody;
        QString service = QStringLiteral("SMS");
        int is_from_me = 0;
        // Nanoseconds since 2001-01-01 00:00 UTC (by default the moment the Row is made), or NULL.
        std::optional<qint64> date = ChatDatabase::secondsAgo(0);
        // Empty: a fresh unique guid.
        QString guid;
        // The sender handle; its last ":" part is the sender's number.
        std::optional<QString> fallback_hash = QStringLiteral("SMS:+15551234567");
        // None: the next ROWID.
        std::optional<qint64> rowid;
    };

    // Creates the database file with the schema (and its folders). The file must not exist.
    explicit ChatDatabase(const QString& path, Journal journal = Journal::wal);
    // Opens an existing one for writing.
    static std::unique_ptr<ChatDatabase> openExisting(const QString& path);
    ~ChatDatabase();

    // Inserts a row (one transaction) and returns its ROWID; guidOf(rowid) gives its guid.
    qint64 insert(const Row& row);
    // An incoming SMS with this text, dated `secondsAgo` before now.
    qint64 insertSms(const QString& text, double secondsAgo = 0);
    QString guidOf(qint64 rowid);

    SQLite::Database& database() { return *m_database; }
    const QString& path() const { return m_path; }
    // Closes the connection (checkpointing and removing the WAL, as the last connection does).
    void close();

    // Seconds between 1970-01-01 and 2001-01-01, the epoch of `date`.
    static constexpr qint64 appleEpochOffset = 978307200;
    static qint64 dateOfUnixMilliseconds(qint64 unixMs);
    static qint64 secondsAgo(double seconds);
    // The unix second the watcher's query computes for a date (truncating division).
    static qint64 unixDate(qint64 date);

    // The CREATE statements of the fixture (table and indexes), as one SQL text.
    static const char* schemaSql();
    static void createSchema(SQLite::Database& database, Journal journal);

private:
    ChatDatabase(const QString& path, std::unique_ptr<SQLite::Database> database);

    QString m_path;
    std::unique_ptr<SQLite::Database> m_database;
};
