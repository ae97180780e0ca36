/*
 * Decodes hex text two digits per byte, rejecting the whole text at the first non-digit or when a
 * digit is left without its pair.
 */
#include "DataFromHexString.h"

namespace {

int hexDigitValue(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    return -1;
}

} // namespace

std::optional<QByteArray> dataFromHexString(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    // Holds the pair's first digit, -1 when none is pending: for "4f" it stores 4, then appends
    // 0x4F and resets.
    int high = -1;
    for (const QChar unit : text) {
        const int value = hexDigitValue(unit.unicode());
        if (value < 0)
            return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            bytes.append(static_cast<char>((high << 4) | value));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return bytes;
}
