// The sender handle as the database may hold it, through the resolution that a Message runs
// as the last step of its construction: splitting at "|" and ":" by whole characters, then
// libphonenumber's parse (default region US) and national format.
#include "FuzzEnvironment.h"
#include "FuzzedRow.h"
#include "Message.h"
#include "MessageTable.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Where every character is one printable ASCII character, whole characters are code units and
// a plain split gives the address.
std::optional<std::optional<QString>> plainSplitAddress(const QString& handle)
{
    const bool plainAscii = std::all_of(handle.begin(), handle.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    if (!plainAscii)
        return std::nullopt;
    const QStringList entries = handle.split(u'|', Qt::SkipEmptyParts);
    if (entries.isEmpty())
        return std::optional<QString>();
    const QStringList parts = entries.first().split(u':', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(parts.last());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initializeFuzzer();
    MessageTable::shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FuzzedRow row = FuzzedRow::typical();
    row.columns[FuzzedRow::text] = FuzzedRow::Column::ofText("x");
    row.columns[FuzzedRow::fallback_hash] = FuzzedRow::Column::ofText(bytes);
    const std::shared_ptr<const Message> message = MessageTable::shared().messageFrom(row);

    const QString handle = QString::fromUtf8(bytes);
    FUZZ_CHECK(message->fallback_hash == handle, "fallback_hash not read as is");
    const std::optional<QString>& address = message->fromPhoneNumber;
    if (address) {
        FUZZ_CHECK(!address->isEmpty() && handle.contains(*address),
                   fuzzQuoted(*address) + " from " + fuzzQuoted(handle));
    }
    if (const auto expected = plainSplitAddress(handle))
        FUZZ_CHECK(address == *expected,
                   fuzzQuoted(address.value_or("(none)")) + " from " + fuzzQuoted(handle));
    FUZZ_CHECK(!message->fromPhoneNumberFormatted || address, "a formatted number without one");
    if (message->fromPhoneNumberFormatted)
        FUZZ_CHECK(!message->fromPhoneNumberFormatted->isEmpty(), "an empty formatted number");
    return 0;
}
