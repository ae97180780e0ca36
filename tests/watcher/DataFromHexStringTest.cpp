/*
 * Checks that dataFromHexString turns text made only of ASCII hex digit pairs, in either case,
 * into bytes. It gives none for odd lengths, spaces, signs, prefixes, non-ASCII digits or a
 * trailing newline.
 */
#include "DataFromHexString.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

TEST(DataFromHexStringTest, DecodesPairsOfDigitsAndRejectsAnythingElse)
{
    struct Case {
        QString text;
        std::optional<QByteArray> bytes;
    };
    const QList<Case> cases = {
        {QString(), QByteArray()},
        {QStringLiteral("0aFf"), QByteArray::fromHex("0aff")},
        {QStringLiteral("0123456789ABCDEFabcdef"), QByteArray::fromHex("0123456789abcdefabcdef")},
        {QStringLiteral("ABC"), std::nullopt},
        {QStringLiteral("0g"), std::nullopt},
        {QStringLiteral("12 34"), std::nullopt},
        {QStringLiteral("+1"), std::nullopt},
        {QStringLiteral("0x12"), std::nullopt},
        {QStringLiteral("00") + QStringLiteral("😀"), std::nullopt}, // two surrogates: even count
        {QStringLiteral("１２"), std::nullopt},                     // full-width digits
        {QStringLiteral("12\n"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto bytes = dataFromHexString(c.text);
        // Presence is asserted first because an ASSERT ends the test on failure, so the
        // dereference below never touches an empty optional.
        ASSERT_EQ(bytes.has_value(), c.bytes.has_value());
        if (bytes) {
            EXPECT_EQ(*bytes, *c.bytes);
        }
    }
}

TEST(DataFromHexStringTest, EmptyTextGivesEmptyBytesNotNone)
{
    // Empty input is valid hex of zero pairs, so it must give empty bytes and never the failure
    // value.
    const auto bytes = dataFromHexString(u"");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->isEmpty());
}

} // namespace
