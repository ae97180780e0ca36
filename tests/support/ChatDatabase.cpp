/*
 * Builds and fills a message table in an SQLite file for tests. The public constructor refuses an
 * existing file, then writes the journal mode and the schema. openExisting wraps an existing file
 * without touching its schema. insert turns a Row into one message and leaves unset fields NULL.
 * The date helpers convert between Unix time and the nanosecond dates stored in the table, which
 * count from appleEpochOffset seconds after the Unix epoch.
 */
#include "ChatDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <stdexcept>

ChatDatabase::ChatDatabase(const QString& path, Journal journal)
    : m_path(path)
{
    // Throwing instead of reusing the file keeps rows from an earlier run out of a fresh fixture.
    if (QFileInfo::exists(path))
        throw std::runtime_error("chat.db fixture already exists: " + path.toStdString());
    // mkpath creates any missing parent folders so that SQLite can create the file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_database = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                    SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    createSchema(*m_database, journal);
}

ChatDatabase::ChatDatabase(const QString& path, std::unique_ptr<SQLite::Database> database)
    : m_path(path)
    , m_database(std::move(database))
{
}

std::unique_ptr<ChatDatabase> ChatDatabase::openExisting(const QString& path)
{
    auto database = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                       SQLite::OPEN_READWRITE);
    return std::unique_ptr<ChatDatabase>(new ChatDatabase(path, std::move(database)));
}

ChatDatabase::~ChatDatabase() = default;

void ChatDatabase::createSchema(SQLite::Database& database, Journal journal)
{
    // Messages keeps chat.db in WAL mode; the mode is stored in the file.
    database.exec(journal == Journal::wal ? "PRAGMA journal_mode=WAL"
                                          : "PRAGMA journal_mode=DELETE");
    database.exec(schemaSql());
}

void ChatDatabase::close()
{
    m_database.reset();
}

qint64 ChatDatabase::insert(const Row& row)
{
    SQLite::Statement insert(*m_database,
                             "INSERT INTO message (ROWID, guid, text, attributedBody, service, "
                             "is_from_me, date, fallback_hash, handle_id, is_finished, is_read) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 1, 0)");
    // An unbound parameter is NULL, so a row without a rowid lets SQLite pick the next ROWID.
    // Text, attributedBody, date and fallback_hash likewise stay NULL when unset.
    if (row.rowid)
        insert.bind(1, static_cast<int64_t>(*row.rowid));
    // An empty guid gets a fresh upper-case UUID without braces.
    const QString guid = row.guid.isEmpty()
                             ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                             : row.guid;
    insert.bind(2, guid.toStdString());
    if (row.text)
        insert.bind(3, row.text->toStdString());
    if (row.attributedBody)
        insert.bind(4, row.attributedBody->constData(),
                    static_cast<int>(row.attributedBody->size()));
    insert.bind(5, row.service.toStdString());
    insert.bind(6, row.is_from_me);
    if (row.date)
        insert.bind(7, static_cast<int64_t>(*row.date));
    if (row.fallback_hash)
        insert.bind(8, row.fallback_hash->toStdString());
    insert.exec();
    return m_database->getLastInsertRowid();
}

qint64 ChatDatabase::insertSms(const QString& text, double secondsAgo)
{
    Row row;
    row.text = text;
    row.date = ChatDatabase::secondsAgo(secondsAgo);
    return insert(row);
}

QString ChatDatabase::guidOf(qint64 rowid)
{
    SQLite::Statement query(*m_database, "SELECT guid FROM message WHERE ROWID = ?");
    query.bind(1, static_cast<int64_t>(rowid));
    if (!query.executeStep())
        return {};
    return QString::fromStdString(query.getColumn(0).getString());
}

qint64 ChatDatabase::dateOfUnixMilliseconds(qint64 unixMs)
{
    // For example, unixMs equal to appleEpochOffset*1000 + 1500 gives 1500 * 1000000 = 1500000000
    // nanoseconds.
    return (unixMs - appleEpochOffset * 1000) * 1000000;
}

qint64 ChatDatabase::secondsAgo(double seconds)
{
    // secondsAgo(2.5) is the current date less 2500000000. The fraction survives because the
    // seconds are scaled before rounding.
    return dateOfUnixMilliseconds(QDateTime::currentMSecsSinceEpoch())
           - static_cast<qint64>(std::llround(seconds * 1e9));
}

qint64 ChatDatabase::unixDate(qint64 date)
{
    return date / 1000000000 + appleEpochOffset; // C++ truncates toward zero, as SQLite does
}
