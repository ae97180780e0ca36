/*
 * Tests building a Message from the row an SQLite statement stands on, using an in-memory message
 * table filled from Row values and read back through selects that alias columns as the poll does.
 * Text comes from the text column, or else from decoding the hexadecimal attributedBody archive. A
 * damaged archive, or a missing or NULL service, guid or unix_date, throws Message::DecodingError.
 * fallback_hash yields the sender and, for phone numbers, a national format. The last test checks
 * that the Columns enum and its names map both ways in a fixed order.
 */
#include "Message.h"

#include "TypedStreamBuilder.h"

#include <QList>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The poll's select list: the body arrives as upper-case hexadecimal text.
constexpr const char* pollSelect =
    "select text, service, guid, fallback_hash, (date / 1000000000) + 978307200 as unix_date, "
    "HEX(attributedBody) as attributedBody from message";

// Worked through pollSelect: messagesDate is (1700000000 - 978307200) * 10^9 + 987654321. Integer
// division by 10^9 drops the fraction to give 721692800, and adding 978307200 moves the seconds to
// the Unix epoch, giving back unixDate.
constexpr qint64 unixDate = 1700000000;
// Nanoseconds since 2001-01-01, with a fraction of a second that the query drops.
constexpr qint64 messagesDate = (unixDate - 978307200) * 1000000000 + 987654321;

// Each field left nullopt is bound as NULL. The defaults make a complete SMS row, so a test sets
// only what it varies.
struct Row {
    std::optional<QString> text = std::nullopt;
    std::optional<QByteArray> attributedBody = std::nullopt;
    std::optional<QString> fallback_hash = std::nullopt;
    std::optional<QString> service = QStringLiteral("SMS");
    std::optional<QString> guid = QStringLiteral("4F1B3C6A-0000-4000-8000-000000000001");
    std::optional<qint64> date = messagesDate;
};

// A message table with the columns the watcher reads, typed as in chat.db but without its
// NOT NULL on guid, so that rows the real table cannot hold can be tried.
class MessageTest : public testing::Test {
protected:
    MessageTest()
        : m_db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    {
        m_db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, "
                  "text TEXT, attributedBody BLOB, service TEXT, date INTEGER, "
                  "is_from_me INTEGER DEFAULT 0, fallback_hash TEXT)");
    }

    void insert(const Row& row)
    {
        // The placeholders follow the column list: 1 text, 2 attributedBody, 3 fallback_hash, 4
        // service, 5 guid, 6 date.
        SQLite::Statement insert(m_db, "INSERT INTO message (text, attributedBody, fallback_hash, "
                                       "service, guid, date) VALUES (?, ?, ?, ?, ?, ?)");
        // Binds a string as UTF-8 text or, when absent, as NULL.
        const auto bindText = [&](int index, const std::optional<QString>& value) {
            if (value)
                insert.bind(index, value->toStdString());
            else
                insert.bind(index);
        };
        bindText(1, row.text);
        // The body is bound as a blob of its exact byte count.
        if (row.attributedBody)
            insert.bind(2, row.attributedBody->constData(),
                        static_cast<int>(row.attributedBody->size()));
        else
            insert.bind(2);
        bindText(3, row.fallback_hash);
        bindText(4, row.service);
        bindText(5, row.guid);
        if (row.date)
            insert.bind(6, static_cast<int64_t>(*row.date));
        else
            insert.bind(6);
        insert.exec();
    }

    // The first row of `select`, made into a Message.
    std::unique_ptr<Message> read(const char* select = pollSelect)
    {
        SQLite::Statement query(m_db, select);
        EXPECT_TRUE(query.executeStep());
        // The Message reads the row the statement stands on, so the step must come first.
        return std::make_unique<Message>(query);
    }

    std::unique_ptr<Message> insertAndRead(const Row& row)
    {
        insert(row);
        return read();
    }

    SQLite::Database m_db;
};

TEST_F(MessageTest, CopiesTheColumnsOfAPollRow)
{
    // The handle's phone entry must fill both the raw sender and its North American format.
    const auto message = insertAndRead({.text = QStringLiteral("Your code is 482913"),
                                        .fallback_hash = QStringLiteral("p:+14155552671")});
    EXPECT_EQ(message->text, QStringLiteral("Your code is 482913"));
    EXPECT_EQ(message->service, QStringLiteral("SMS"));
    EXPECT_EQ(message->date, unixDate);
    EXPECT_EQ(message->guid, QStringLiteral("4F1B3C6A-0000-4000-8000-000000000001"));
    EXPECT_EQ(message->fallback_hash, QStringLiteral("p:+14155552671"));
    EXPECT_EQ(message->fromPhoneNumber, QStringLiteral("+14155552671"));
    EXPECT_EQ(message->fromPhoneNumberFormatted, QStringLiteral("(415) 555-2671"));
    EXPECT_STREQ(Message::databaseTableName, "message");
}

TEST_F(MessageTest, TextComesFromTheColumnOrElseFromTheArchivedBody)
{
    const QString archivedText = QStringLiteral("رمز التحقق: 482913 👍");
    const QByteArray archive = archivedAttributedString(archivedText);
    // An archive whose root is a plain string object rather than an attributed one, so Message
    // finds no text in it.
    TypedStreamBuilder stringRoot;
    stringRoot.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
    stringRoot.group("+").unsharedString("482913").endObject();

    struct Case {
        const char* name;
        Row row;
        std::optional<QString> text;
    };
    const QList<Case> cases = {
        {"text present, body ignored",
         {.text = QStringLiteral("G-123456"), .attributedBody = archive},
         QStringLiteral("G-123456")},
        {"empty text stays empty, body ignored",
         {.text = QString(""), .attributedBody = archive},
         QString("")},
        {"NULL text, archived body", {.attributedBody = archive}, archivedText},
        {"NULL text, immutable archive without runs",
         {.attributedBody = archivedAttributedString(archivedText, {false, false, 0})},
         archivedText},
        {"NULL text, NULL body", {}, std::nullopt},
        {"NULL text, empty body", {.attributedBody = QByteArray("")}, std::nullopt},
        {"NULL text, body that is no archive",
         {.attributedBody = QByteArray("plain bytes")},
         std::nullopt},
        {"NULL text, archived string that is not attributed",
         {.attributedBody = stringRoot.bytes()},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table, so read() sees only its own row.
        m_db.exec("DELETE FROM message");
        const auto message = insertAndRead(c.row);
        EXPECT_EQ(message->text, c.text);
        // A present text must never be a null QString, which keeps an empty column distinct from
        // an absent one.
        EXPECT_EQ(message->text.has_value() && message->text->isNull(), false);
    }
}

TEST_F(MessageTest, ADamagedArchivedBodyFailsTheConstruction)
{
    const QByteArray archive = archivedAttributedString(QStringLiteral("Code 482913"));
    // Dropping the archive's last byte is enough to damage it.
    insert({.attributedBody = archive.left(archive.size() - 1)});
    try {
        read();
        FAIL() << "a damaged body made a record";
    } catch (const Message::DecodingError& error) {
        // The error must name the damage but carry none of the message's text, checked by the
        // code's digits being absent.
        EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find("482913"), std::string::npos) << error.what();
    }
}

// Values the poll query never yields: each column read by SQLite's own conversion, and a body
// that is not hexadecimal text leaves the text none.
TEST_F(MessageTest, ReadsOtherStorageClassesBySqliteRules)
{
    insert({.attributedBody = archivedAttributedString(QStringLiteral("Code 482913"))});

    struct Case {
        const char* select;
        std::optional<QString> text;
    };
    // The cases trace the conversions. Integer and real text become their decimal form. A raw
    // blob, an integer or non-hex text in attributedBody gives no text, while lower-case hex
    // decodes. A select without any text column still falls back to the body.
    const QList<Case> cases = {
        {"select 42 as text, 'SMS' as service, 'g' as guid, 1.5 as unix_date",
         QStringLiteral("42")},
        {"select 2.5 as text, 7 as service, x'6768' as guid, '1700000000' as unix_date",
         QStringLiteral("2.5")},
        {"select NULL as text, 'SMS' as service, 'g' as guid, 0 as unix_date, attributedBody "
         "from message",
         std::nullopt},
        {"select NULL as text, 'SMS' as service, 'g' as guid, 0 as unix_date, 12 as attributedBody",
         std::nullopt},
        {"select NULL as text, 'SMS' as service, 'g' as guid, 0 as unix_date, 'XYZ' as "
         "attributedBody",
         std::nullopt},
        {"select NULL as text, 'SMS' as service, 'g' as guid, 0 as unix_date, "
         "lower(hex(attributedBody)) as attributedBody from message",
         QStringLiteral("Code 482913")},
        {"select 'SMS' as service, 'g' as guid, 0 as unix_date, hex(attributedBody) as "
         "attributedBody from message",
         QStringLiteral("Code 482913")},
        {"select 'SMS' as service, 'g' as guid, 0 as unix_date", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        const auto message = read(c.select);
        EXPECT_EQ(message->text, c.text);
        // None of these selects has a fallback_hash column, so the handle stays none in every
        // case.
        EXPECT_EQ(message->fallback_hash, std::nullopt);
    }

    // SQLite's conversions again: an integer service becomes text, a blob guid is read as its
    // bytes, and a text date is read as an integer.
    const auto converted = read("select 7 as service, x'6768' as guid, '1700000000' as unix_date");
    EXPECT_EQ(converted->service, QStringLiteral("7"));
    EXPECT_EQ(converted->guid, QStringLiteral("gh"));
    EXPECT_EQ(converted->date, 1700000000);
}

TEST_F(MessageTest, AMissingOrNullRequiredColumnFailsTheConstruction)
{
    // One required value is NULL per row; a NULL date makes the computed unix_date NULL too.
    const QList<Row> nullRows = {
        {.text = QStringLiteral("a"), .service = std::nullopt},
        {.text = QStringLiteral("a"), .guid = std::nullopt},
        {.text = QStringLiteral("a"), .date = std::nullopt},
    };
    for (const Row& row : nullRows) {
        m_db.exec("DELETE FROM message");
        insert(row);
        EXPECT_THROW(read(), Message::DecodingError);
    }

    // Each select leaves out one of the three required columns entirely, which must throw just as
    // NULL does.
    for (const char* select :
         {"select 'SMS' as service, 'g' as guid", "select 'SMS' as service, 0 as unix_date",
          "select 'g' as guid, 0 as unix_date"}) {
        SCOPED_TRACE(select);
        EXPECT_THROW(read(select), Message::DecodingError);
    }
}

// The required columns are read after the body, so a row with both faults reports the body.
TEST_F(MessageTest, TheBodyIsReadBeforeTheRequiredColumns)
{
    const QByteArray archive = archivedAttributedString(QStringLiteral("Code 482913"));
    // Both faults at once, a 40-byte prefix of the archive and a NULL guid, yet only the body's
    // error may come out.
    insert({.attributedBody = archive.left(40), .guid = std::nullopt});
    try {
        read();
        FAIL() << "made a record";
    } catch (const Message::DecodingError& error) {
        EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos) << error.what();
    }
}

TEST_F(MessageTest, SenderComesFromTheFirstEntryOfTheHandle)
{
    struct Case {
        std::optional<QString> fallbackHash;
        std::optional<QString> fromPhoneNumber;
        std::optional<QString> formatted;
    };
    const QList<Case> cases = {
        {QStringLiteral("a:b|c:d"), QStringLiteral("b"), std::nullopt},
        {QStringLiteral("|x:y"), QStringLiteral("y"), std::nullopt},
        {QStringLiteral("abc"), QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("a:"), QStringLiteral("a"), std::nullopt},
        {QStringLiteral("a::b"), QStringLiteral("b"), std::nullopt},
        {QStringLiteral("||::|:"), std::nullopt, std::nullopt},
        {QStringLiteral(":"), std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        // A separator carrying a combining mark is a character of its own, not a separator.
        {QStringLiteral("a:b|\u0301c:d"), QStringLiteral("d"), std::nullopt},
        {QStringLiteral("x:a:\u0308b|c"), QStringLiteral("a:\u0308b"), std::nullopt},
        // A mark before a separator belongs to the character before it.
        {QStringLiteral("\u0301|a:b"), QStringLiteral("\u0301"), std::nullopt},
        // North American numbers, with and without the country calling code.
        {QStringLiteral("p:+14155552671|e:someone@example.com"), QStringLiteral("+14155552671"),
         QStringLiteral("(415) 555-2671")},
        {QStringLiteral("4155552671"), QStringLiteral("4155552671"),
         QStringLiteral("(415) 555-2671")},
        {QStringLiteral("s:1 (212) 555-0188"), QStringLiteral("1 (212) 555-0188"),
         QStringLiteral("(212) 555-0188")},
        // Another country's number is formatted the way that country writes it.
        {QStringLiteral("p:+442079460958"), QStringLiteral("+442079460958"),
         QStringLiteral("020 7946 0958")},
        {QStringLiteral("p:+33142685300"), QStringLiteral("+33142685300"),
         QStringLiteral("01 42 68 53 00")},
        {QStringLiteral("e:someone@example.com"), QStringLiteral("someone@example.com"),
         std::nullopt},
        {QStringLiteral("p:Bank"), QStringLiteral("Bank"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fallbackHash.value_or(QStringLiteral("<NULL>")).toStdString());
        m_db.exec("DELETE FROM message");
        const auto message =
            insertAndRead({.text = QStringLiteral("hi"), .fallback_hash = c.fallbackHash});
        EXPECT_EQ(message->fallback_hash, c.fallbackHash);
        EXPECT_EQ(message->fromPhoneNumber, c.fromPhoneNumber);
        // Only phone numbers get a formatted form; an email address or a name such as Bank leaves
        // it none.
        EXPECT_EQ(message->fromPhoneNumberFormatted, c.formatted);
    }
}

TEST(MessageColumnsTest, NamesAreTheTextValuesInOrder)
{
    const QList<const char*> names = {
        "text",           "service",           "date",          "guid",      "is_from_me",
        "has_dd_results", "was_data_detected", "fallback_hash", "unix_date", "attributedBody"};
    // allColumns holds exactly ten columns in this order, each named exactly as listed and found
    // again from that name.
    ASSERT_EQ(Message::allColumns.size(), static_cast<std::size_t>(names.size()));
    for (std::size_t i = 0; i < Message::allColumns.size(); ++i) {
        const Message::Columns column = Message::allColumns[i];
        EXPECT_STREQ(Message::columnName(column), names[static_cast<qsizetype>(i)]);
        EXPECT_EQ(Message::columnFromName(QString::fromLatin1(names[static_cast<qsizetype>(i)])),
                  column);
    }
    EXPECT_EQ(Message::columnFromName(u"attributedBody"), Message::allColumns[9]);
    // Lookup is exact: a different case, a trailing space, an unknown column or an empty name each
    // give none.
    for (const char16_t* other : {u"AttributedBody", u"ROWID", u"", u"text ", u"TEXT"})
        EXPECT_EQ(Message::columnFromName(other), std::nullopt);
}

} // namespace
