/*
 * Builds a Messages-like SQLite file into "<path>.partial" and renames it over `path` only once it
 * is fully written, so a file at `path` is always a finished one. Rows are drawn from one
 * generator seeded with `seed`, so a given seed and count give the same texts, guids, handles and
 * services. Dates depend on the clock.
 */
#include "SyntheticChatDatabase.h"

#include "ChatDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// 36 characters with dashes at 8, 13, 18 and 23 and uppercase hex elsewhere, drawing 32 values
// from `random`.
std::string guid(std::mt19937_64& random)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text(36, '-');
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        text[static_cast<size_t>(i)] = hex[random() % 16];
    }
    return text;
}

// One number per sender handle.
std::string phone(int handle)
{
    // Seeded by the handle alone, so a handle maps to the same number on every row and in every
    // run, without disturbing the main generator. The range is 2000000000 to 9999999998, always
    // ten digits after "+1".
    std::mt19937_64 h(static_cast<unsigned>(handle));
    return "+1" + std::to_string(2000000000ULL + h() % 7999999999ULL);
}

const char* const words[] = {"ok",   "see",      "you",   "later",   "thanks",  "on",     "my",
                             "way",  "lunch",    "today", "meeting", "call",    "me",     "when",
                             "free", "sounds",   "good",  "running", "late",    "love",   "it",
                             "haha", "tomorrow", "at",    "the",     "station", "dinner", "?"};

std::string sentence(std::mt19937_64& random)
{
    // Between 2 and 19 words.
    const int count = 2 + static_cast<int>(random() % 18);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += words[random() % (sizeof words / sizeof *words)];
    }
    return text;
}

} // namespace

void generateSyntheticChatDatabase(const QString& path, long long count, unsigned seed)
{
    // Leftovers of an interrupted run, sidecar files included, are removed so the open below
    // starts from an empty file.
    const QString partial = path + ".partial";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(partial + suffix);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        SQLite::Database db(QFile::encodeName(partial).toStdString(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Fast bulk load; the file goes to WAL mode at the end, as Messages keeps it.
        db.exec("PRAGMA journal_mode=OFF");
        db.exec("PRAGMA synchronous=OFF");
        // A negative size is in KiB, so about 1 GiB of page cache.
        db.exec("PRAGMA cache_size=-1048576");
        db.exec(ChatDatabase::schemaSql());

        std::mt19937_64 random(seed);
        const qint64 nowNs =
            ChatDatabase::dateOfUnixMilliseconds(QDateTime::currentMSecsSinceEpoch());
        const qint64 newestNs = nowNs - 3600LL * 1'000'000'000;
        const qint64 spanNs = 6LL * 365 * 86400 * 1'000'000'000;
        // Row i lands in [newestNs - spanNs + i*stepNs, plus stepNs), so dates rise with i. For
        // 1,000,000 rows, spanNs is 189,216,000 s in ns, and stepNs is about 189.2 s.
        const qint64 stepNs = spanNs / count;

        SQLite::Statement insert(
            db,
            "INSERT INTO message (guid, text, attributedBody, service, account, account_guid, "
            "handle_id, date, date_read, date_delivered, is_delivered, is_finished, is_from_me, "
            "is_read, is_sent, destination_caller_id, fallback_hash, part_count, sort_id, "
            "message_summary_info) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, "
            "1, 0, ?)");
        SQLite::Transaction transaction(db);
        std::string body;
        for (long long i = 0; i < count; ++i) {
            // Arrival order: dates grow with ROWID, unevenly, and never pass the newest.
            const qint64 date =
                i == count - 1
                    ? newestNs
                    : newestNs - spanNs + i * stepNs
                          + static_cast<qint64>(random() % static_cast<unsigned long long>(stepNs));
            // 0 to 79 gives iMessage (80%), 80 to 96 gives SMS (17%), 97 to 99 gives RCS (3%).
            const unsigned kind = random() % 100;
            const char* service = kind < 80 ? "iMessage" : kind < 97 ? "SMS" : "RCS";
            const bool fromMe = random() % 100 < 40;
            const bool textNull = random() % 10 == 0;
            const int handle = 1 + static_cast<int>(random() % 400);
            const std::string number = phone(handle);
            const std::string text = sentence(random);

            // An archived body: the typedstream header, the text, and attribute runs around it.
            body.assign(
                "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12NSAttributedString");
            body += text;
            // Between 120 and 319 filler bytes. `body` is reused across rows through assign.
            body.append(120 + random() % 200, '\x86');

            insert.reset();
            // Parameters 2, 16 and 17 are bound only on some rows. Clearing makes them NULL
            // instead of keeping the previous row's value.
            insert.clearBindings();
            insert.bind(1, guid(random));
            if (!textNull)
                insert.bind(2, text);
            insert.bind(3, body.data(), static_cast<int>(body.size()));
            insert.bind(4, service);
            insert.bind(5, fromMe ? "E:me@icloud.com" : (std::string("P:") + number));
            insert.bind(6, guid(random));
            insert.bind(7, handle);
            insert.bind(8, static_cast<int64_t>(date));
            // date_read is a minute after arrival for received messages, and 0 for the user's own.
            insert.bind(9, static_cast<int64_t>(fromMe ? 0 : date + 60'000'000'000));
            insert.bind(10, static_cast<int64_t>(date + 1'000'000'000));
            insert.bind(11, 1);
            insert.bind(12, fromMe ? 1 : 0);
            insert.bind(13, fromMe ? 0 : 1);
            insert.bind(14, fromMe ? 1 : 0);
            insert.bind(15, "E:me@icloud.com");
            // fallback_hash looks like "SMS:+1..." for SMS and RCS, and is NULL for iMessage.
            if (std::string(service) != "iMessage")
                insert.bind(16, std::string(service) + ":" + number);
            // A quarter of rows get 40 to 99 bytes of message_summary_info.
            if (random() % 4 == 0)
                insert.bind(17, std::string(40 + random() % 60, '\x01'));
            insert.exec();
            if ((i + 1) % 100000 == 0) {
                std::fprintf(stderr, "  %lld of %lld messages\n", i + 1, count);
            }
        }
        // All rows go in one transaction.
        transaction.commit();
        db.exec("PRAGMA journal_mode=WAL");
        // Statistics, as a long-lived database may carry them: the poll's plan must hold with them.
        db.exec("ANALYZE");
    }
    // The block above has closed the connection before the rename. The old file is removed first
    // because QFile::rename does not replace an existing target.
    QFile::remove(path);
    if (!QFile::rename(partial, path))
        throw std::runtime_error("cannot rename " + partial.toStdString());
}

QString ensureSyntheticChatDatabase(const QString& path, long long count)
{
    // Only existence is checked. Since generation writes through the partial file, anything at
    // `path` is treated as finished, whatever its count.
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "Generating %s (%lld messages, once)...\n",
                     QFile::encodeName(path).constData(), count);
        generateSyntheticChatDatabase(path, count);
    }
    return path;
}
