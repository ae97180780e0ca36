// Rows the poll query never yields: every column the construction reads NULL, an integer, a
// real, text, a blob (any bytes) or missing from the select list (layout in FuzzedRow.h).
// A DecodingError is an expected outcome when a required column is missing or NULL or the
// archived body is damaged; it is a finding otherwise, as is anything else that escapes.
#include "DataFromHexString.h"
#include "FuzzEnvironment.h"
#include "FuzzedRow.h"
#include "Message.h"
#include "MessageTable.h"
#include "TypedStreamReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using Kind = FuzzedRow::Kind;
using Column = FuzzedRow::Column;

// SQLite stores a NaN as NULL.
bool storesNothing(const Column& column)
{
    // Absent also counts, because that column is not in the select at all.
    return column.kind == Kind::Null || column.kind == Kind::Absent
           || (column.kind == Kind::Real && std::isnan(column.real));
}

bool holdsBytes(const Column& column)
{
    return column.kind == Kind::Text || column.kind == Kind::Blob;
}

// Only a Text body is hex-decoded; a blob, or text that isn't valid hex, is not counted as damaged
// here.
bool archivedBodyIsDamaged(const Column& body)
{
    if (body.kind != Kind::Text)
        return false;
    const auto bytes = dataFromHexString(QString::fromUtf8(body.bytes));
    return bytes && TypedStreamReader::readAttributedString(*bytes).isDamaged();
}

// Gives each column's name and kind number without its value, for example "text:3 service:0 ".
std::string describe(const FuzzedRow& row)
{
    std::string text;
    for (int i = 0; i < FuzzedRow::columnCount; ++i) {
        const Column& column = row.columns[static_cast<std::size_t>(i)];
        text += std::string(FuzzedRow::names[static_cast<std::size_t>(i)]) + ":"
                + std::to_string(static_cast<int>(column.kind)) + " ";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initializeFuzzer();
    // Builds the shared table and its statements here, before the first input is run.
    MessageTable::shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzedRow row = FuzzedRow::decode(QByteArrayView(data, static_cast<qsizetype>(size)));
    const auto& c = row.columns;

    // A DecodingError is expected when any of these three columns stores nothing.
    const bool requiredMissing = storesNothing(c[FuzzedRow::service])
                                 || storesNothing(c[FuzzedRow::guid])
                                 || storesNothing(c[FuzzedRow::unix_date]);
    const bool hasText = !storesNothing(c[FuzzedRow::text]);
    // The body is looked at only when text stores nothing, so a damaged body under a present text
    // still has to make a message.
    const bool damagedBody = !hasText && archivedBodyIsDamaged(c[FuzzedRow::attributedBody]);

    std::shared_ptr<const Message> message;
    try {
        message = MessageTable::shared().messageFrom(row);
    } catch (const Message::DecodingError& error) {
        // Any exception other than DecodingError is not caught here and escapes, which libFuzzer
        // reports as a crash.
        FUZZ_CHECK(requiredMissing || damagedBody, std::string("unexpected DecodingError: ")
                                                       + error.what() + " for " + describe(row));
        return 0;
    }
    FUZZ_CHECK(!requiredMissing && !damagedBody, "a broken row made a message: " + describe(row));

    const auto textOf = [](const Column& column) { return QString::fromUtf8(column.bytes); };
    // Text and Blob both read back as the UTF-8 of their bytes. With no text and a body that isn't
    // Text, there must be no text at all.
    if (holdsBytes(c[FuzzedRow::text]))
        FUZZ_CHECK(message->text == textOf(c[FuzzedRow::text]), "text");
    else if (!hasText && c[FuzzedRow::attributedBody].kind != Kind::Text)
        FUZZ_CHECK(!message->text, "a text from a body that is no hexadecimal text");
    if (message->text)
        FUZZ_CHECK(!message->text->isNull(), "a null QString as the text");
    if (holdsBytes(c[FuzzedRow::service]))
        FUZZ_CHECK(message->service == textOf(c[FuzzedRow::service]), "service");
    if (holdsBytes(c[FuzzedRow::guid]))
        FUZZ_CHECK(message->guid == textOf(c[FuzzedRow::guid]), "guid");
    if (c[FuzzedRow::unix_date].kind == Kind::Integer)
        FUZZ_CHECK(message->date == c[FuzzedRow::unix_date].integer, "unix_date");
    // A handle that stores nothing leaves both the handle and the phone number unset.
    if (storesNothing(c[FuzzedRow::fallback_hash]))
        FUZZ_CHECK(!message->fallback_hash && !message->fromPhoneNumber, "fallback_hash");
    else if (holdsBytes(c[FuzzedRow::fallback_hash]))
        FUZZ_CHECK(message->fallback_hash == textOf(c[FuzzedRow::fallback_hash]), "fallback_hash");
    // A formatted number is only allowed alongside the number it came from.
    FUZZ_CHECK(!message->fromPhoneNumberFormatted || message->fromPhoneNumber,
               "a formatted number without a number");
    return 0;
}
