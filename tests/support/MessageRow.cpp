/*
 * Builds Message objects through the same row constructor a poll uses, from a one-row SELECT on a
 * throwaway in-memory database. Only the text column varies; the other columns are fixed.
 */
#include "MessageRow.h"

#include "Message.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

namespace {

std::shared_ptr<Message> messageFromRow(const std::optional<QByteArray>& text)
{
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    // The other columns are constant: service 'SMS', unix_date 0, guid 'g1', no fallback_hash and
    // an empty attributedBody.
    SQLite::Statement row(db, "SELECT ? AS text, 'SMS' AS service, 0 AS unix_date, 'g1' AS guid,"
                              " NULL AS fallback_hash, '' AS attributedBody");
    // toStdString passes the raw bytes, so ill-formed UTF-8 reaches SQLite unchanged; with no
    // value, the bare bind makes the column NULL.
    if (text)
        row.bind(1, text->toStdString());
    else
        row.bind(1);
    row.executeStep();
    return std::make_shared<Message>(row);
}

} // namespace

std::shared_ptr<const Message> messageFromTextBytes(const std::optional<QByteArray>& text)
{
    return messageFromRow(text);
}

std::shared_ptr<const Message> messageWithText(const QString& text)
{
    return messageFromRow(text.toUtf8());
}

std::shared_ptr<const Message>
messageWithExactText(const QString& text, const std::optional<QString>& fromPhoneNumberFormatted)
{
    // A non-null placeholder gives the constructor a text column; the fields are overwritten
    // afterwards, which is why the non-const pointer is used here.
    auto message = messageFromRow(QByteArray("placeholder"));
    message->text = text;
    if (fromPhoneNumberFormatted)
        message->fromPhoneNumberFormatted = fromPhoneNumberFormatted;
    return message;
}
