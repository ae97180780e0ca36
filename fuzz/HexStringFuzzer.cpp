// The archived body as the poll query delivers it: text that should be hexadecimal digits.
// The bytes are taken as UTF-8 (ill-formed sequences become U+FFFD, as QString makes them).
#include "ArchiveChecks.h"
#include "DataFromHexString.h"
#include "FuzzEnvironment.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initializeFuzzer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(QByteArrayView(data, static_cast<qsizetype>(size)));
    const std::optional<QByteArray> bytes = dataFromHexString(text);

    const bool decodable =
        text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), isHexDigit);
    FUZZ_CHECK(bytes.has_value() == decodable, fuzzQuoted(text));
    if (!bytes)
        return 0;
    FUZZ_CHECK(*bytes == QByteArray::fromHex(text.toLatin1()), fuzzQuoted(text));

    readArchiveChecked(*bytes);
    return 0;
}
