// The poll query: the literal text, ours, the plan SQLite picks for each, and a differential test
// showing that ours returns exactly the literal query's rows in exactly its order.
#include "PollQuery.h"
#include "ChatDatabase.h"
#include "NotificationExpirationOptions.h"
#include "PinnedClockVfs.h"
#include "TemporaryHome.h"

#include <QFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <random>

namespace {

const QStringList windows{"15 seconds", "30 seconds", "60 seconds", "2 minutes", "5 minutes"};
const qint64 windowSeconds[] = {15, 30, 60, 120, 300};

TEST(PollQuery, TheWindowsAreTheOptionsRawTexts)
{
    QStringList raw;
    for (const auto option : allNotificationExpirationOptions)
        raw << rawValue(option);
    EXPECT_EQ(raw, windows);
}

TEST(PollQuery, TheLiteralTextIsTheSevenLineQuery)
{
    EXPECT_EQ(literalPollQuery(u"15 seconds"),
              "  select text, service, guid, fallback_hash, (date / 1000000000) + 978307200 as "
              "unix_date, HEX(attributedBody) as attributedBody\n"
              "  from message\n"
              "  WHERE service = 'SMS'\n"
              "  AND is_from_me = 0\n"
              "  AND ((message.date / 1000000000) + 978307200) > unixepoch('now', '-15 seconds')\n"
              "  order by ROWID desc\n"
              "  limit 100");
    EXPECT_TRUE(literalPollQuery(u"2 minutes").contains("unixepoch('now', '-2 minutes')\n"));
}

TEST(PollQuery, OursKeepsTheLiteralLinesAddsTheBoundAndOrdersByAnExpression)
{
    for (const QString& window : windows) {
        const QStringList literal = literalPollQuery(window).split('\n');
        const QStringList ours = pollQuery(window).split('\n');
        ASSERT_EQ(literal.size(), 7);
        ASSERT_EQ(ours.size(), 8);
        EXPECT_EQ(ours.mid(0, 5), literal.mid(0, 5));
        EXPECT_EQ(ours[5], "  AND message.date >= (unixepoch('now', '-" + window
                               + "') - 978307199) * 1000000000");
        EXPECT_EQ(ours[6], "  order by +ROWID desc");
        EXPECT_EQ(ours[7], literal[6]);
    }
}

struct QueryFixture : testing::Test {
    TemporaryHome home;
    QString path = home.filePath("chat.db");
    std::unique_ptr<ChatDatabase> chat;

    void SetUp() override
    {
        PinnedClockVfs::registerVfs();
        chat = std::make_unique<ChatDatabase>(path);
    }
    void TearDown() override { PinnedClockVfs::unpin(); }

    // A read-only connection whose 'now' is the pinned clock.
    std::unique_ptr<SQLite::Database> pinnedReader()
    {
        return std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                  SQLite::OPEN_READONLY, 0, PinnedClockVfs::name);
    }

    static QString plan(SQLite::Database& db, const QString& query)
    {
        SQLite::Statement explain(db, "EXPLAIN QUERY PLAN " + query.toStdString());
        QStringList steps;
        while (explain.executeStep())
            steps << QString::fromStdString(explain.getColumn(3).getString());
        return steps.join(" | ");
    }

    // Every column of every row, as text, in the order returned.
    static QStringList rows(SQLite::Database& db, const QString& query)
    {
        SQLite::Statement statement(db, query.toStdString());
        QStringList result;
        while (statement.executeStep()) {
            QStringList columns;
            for (int i = 0; i < statement.getColumnCount(); ++i) {
                const auto column = statement.getColumn(i);
                columns << (column.isNull() ? QStringLiteral("NULL")
                                            : QString::fromStdString(column.getString()));
            }
            result << columns.join(u'\x1f');
        }
        return result;
    }
};

using QueryPlan = QueryFixture;

TEST_F(QueryPlan, OursSearchesTheDateIndexAndTheLiteralTextWalksTheTable)
{
    auto db = pinnedReader();
    for (const QString& window : windows) {
        EXPECT_EQ(plan(*db, pollQuery(window)),
                  "SEARCH message USING INDEX message_idx_date (date>?) | USE TEMP B-TREE FOR "
                  "ORDER BY")
            << window.toStdString();
        EXPECT_EQ(plan(*db, literalPollQuery(window)), "SCAN message") << window.toStdString();
    }
}

TEST_F(QueryPlan, OursStillSearchesTheDateIndexOnAnAnalysedDatabase)
{
    // Statistics that make every index look poor must not bring back the table walk.
    for (int i = 0; i < 300; ++i) {
        ChatDatabase::Row row;
        row.text = QStringLiteral("old");
        row.service = i % 10 ? QStringLiteral("iMessage") : QStringLiteral("SMS");
        row.date = ChatDatabase::secondsAgo(86400.0 * 400 - i);
        chat->insert(row);
    }
    chat->database().exec("ANALYZE");
    auto db = pinnedReader();
    EXPECT_TRUE(plan(*db, pollQuery(u"15 seconds"))
                    .startsWith("SEARCH message USING INDEX message_idx_date (date>?)"));
}

using Differential = QueryFixture;

// For every window: rows dated at and around the window's start (every date the truncating
// division can put on either side, ±1 ns around each whole second), inside, in the future, before
// 2001, at 0, NULL, and stored as REAL or TEXT, with services and senders mixed, ROWIDs not in date
// order, and more than 100 qualifying rows. At several pinned instants (on a second and between
// seconds), our query and the literal one return the same rows in the same order.
TEST_F(Differential, OursReturnsExactlyTheLiteralRowsInTheLiteralOrderAtEveryWindowBoundary)
{
    const qint64 nowMs = 1'750'000'000'000; // 2025-06-15, on a whole second
    std::mt19937 random(20240615);
    struct Dated {
        std::optional<qint64> date;
        bool incomingSms = false; // else a random service and sender
        bool bulk = false;        // one of the many rows inside every window
    };
    std::vector<Dated> dates;
    auto addDate = [&](std::optional<qint64> date) { dates.push_back({date}); };

    for (const qint64 span : windowSeconds) {
        // U for now on the second and for now inside the second (unixepoch truncates).
        const qint64 u = nowMs / 1000 - span;
        for (qint64 second = u - 2; second <= u + 2; ++second) {
            const qint64 base = (second - ChatDatabase::appleEpochOffset) * 1'000'000'000;
            for (const qint64 ns :
                 {-1'000'000'000LL, -500'000'000LL, -1LL, 0LL, 1LL, 499'999'999LL, 999'999'999LL}) {
                dates.push_back({base + ns, true});
                addDate(base + ns);
            }
        }
    }
    for (int i = 0; i < 150; ++i) // more than 100 incoming SMS in every window
        dates.push_back(
            {ChatDatabase::dateOfUnixMilliseconds(nowMs - 14'000 + 90 * i), true, true});
    for (const qint64 odd :
         {0LL, -1LL, -999'999'999LL, -1'000'000'000LL, -1'000'000'001LL, -500'000'000'000'000'000LL,
          1LL, 999'999'999LL, ChatDatabase::dateOfUnixMilliseconds(nowMs + 3'600'000)})
        addDate(odd);
    addDate(std::nullopt);
    addDate(std::nullopt);
    std::shuffle(dates.begin(), dates.end(), random); // ROWID order is not date order

    const QString services[] = {"SMS", "SMS", "SMS", "iMessage", "RCS", "sms"};
    qint64 rowid = 1000;
    for (const Dated& dated : dates) {
        ChatDatabase::Row row;
        rowid += 1 + static_cast<qint64>(random() % 7);
        row.rowid = rowid;
        row.date = dated.date;
        row.service = dated.incomingSms ? QStringLiteral("SMS") : services[random() % 6];
        row.is_from_me = !dated.incomingSms && random() % 5 == 0 ? 1 : 0;
        if (dated.bulk)
            row.guid = QString("window-%1").arg(rowid);
        row.text =
            random() % 4 ? std::optional<QString>(QString("text %1").arg(rowid)) : std::nullopt;
        if (random() % 3 == 0)
            row.attributedBody = QByteArray("\x04\x0bstreamtyped", 13);
        chat->insert(row);
    }
    // Dates of the other storage classes: REAL (a whole-number REAL is stored as an integer, so
    // only values below 2^53 or beyond the 64-bit range stay REAL), TEXT and BLOB.
    for (const double real : {0.5, -0.5, 123456.75, 9.0e15 + 0.5, -9.0e15 - 0.5, 1.0e19, -1.0e19}) {
        SQLite::Statement insert(chat->database(),
                                 "INSERT INTO message (guid, text, service, is_from_me, date) "
                                 "VALUES (?, 'real', 'SMS', 0, ?)");
        insert.bind(1, "real-" + std::to_string(real));
        insert.bind(2, real);
        insert.exec();
    }
    chat->database().exec("INSERT INTO message (guid, text, service, is_from_me, date) VALUES "
                          "('text-date', 'x', 'SMS', 0, 'soon'), ('blob-date', 'x', 'SMS', 0, "
                          "x'00'), ('numeric-text-date', 'x', 'SMS', 0, '7.7e17x')");
    for (const char* type : {"integer", "real", "text", "blob", "null"})
        EXPECT_GT(chat->database()
                      .execAndGet(std::string("SELECT count(*) FROM message WHERE "
                                              "typeof(date) = '")
                                  + type + "'")
                      .getInt(),
                  0)
            << type;

    auto db = pinnedReader();
    int compared = 0;
    for (const qint64 offsetMs : {0LL, 1LL, 499LL, 999LL, 1000LL, 1001LL}) {
        PinnedClockVfs::pin(nowMs + offsetMs);
        for (const QString& window : windows) {
            const QStringList expected = rows(*db, literalPollQuery(window));
            const QStringList actual = rows(*db, pollQuery(window));
            EXPECT_EQ(actual, expected) << window.toStdString() << " at +" << offsetMs << " ms";
            EXPECT_EQ(expected.size(), 100); // the limit is part of what is compared
            ++compared;
        }
    }
    EXPECT_EQ(compared, 30);

    // And without the bulk rows, where in the shorter windows the boundary rows alone decide.
    chat->database().exec("DELETE FROM message WHERE guid LIKE 'window-%'");
    for (const qint64 offsetMs : {0LL, 1LL, 500LL, 999LL}) {
        PinnedClockVfs::pin(nowMs + offsetMs);
        for (const QString& window : windows) {
            const QStringList expected = rows(*db, literalPollQuery(window));
            EXPECT_EQ(rows(*db, pollQuery(window)), expected) << window.toStdString();
            EXPECT_GT(expected.size(), 0);
        }
    }
}

// Random dates packed around the window's start and a random 'now' with milliseconds.
TEST_F(Differential, OursReturnsExactlyTheLiteralRowsForRandomDatesAndInstants)
{
    std::mt19937_64 random(7);
    const qint64 baseMs = 1'760'000'000'000;
    for (int i = 0; i < 3000; ++i) {
        ChatDatabase::Row row;
        const qint64 centreSecond = baseMs / 1000 - windowSeconds[random() % 5];
        const qint64 jitterNs = static_cast<qint64>(random() % 6'000'000'000ULL) - 3'000'000'000LL;
        row.date = (centreSecond - ChatDatabase::appleEpochOffset) * 1'000'000'000 + jitterNs;
        row.service = random() % 4 ? QStringLiteral("SMS") : QStringLiteral("iMessage");
        row.is_from_me = random() % 6 == 0 ? 1 : 0;
        row.text = QString::number(i);
        chat->insert(row);
    }
    auto db = pinnedReader();
    for (int trial = 0; trial < 40; ++trial) {
        PinnedClockVfs::pin(baseMs + static_cast<qint64>(random() % 4000) - 2000);
        for (const QString& window : windows)
            ASSERT_EQ(rows(*db, pollQuery(window)), rows(*db, literalPollQuery(window)))
                << window.toStdString() << " trial " << trial;
    }
}

} // namespace
