/*
 * Tests which digit run extractCode picks from a message's text and how it records the result: the
 * code in lastOTP and the message in lastMessage, both left alone when nothing is found. Cases
 * cover separators, digits of other scripts, ill-formed UTF-8, lone surrogates, a very long text
 * and messages without text. The fixture turns clipboard copying off, so these tests cause no
 * trust prompt or clipboard change.
 */
#include "DeliveryRig.h"
#include "Message.h"
#include "MessageRow.h"

#include <gtest/gtest.h>

namespace {

struct Extraction : testing::Test, DeliveryRig {
    Extraction() { manager.prefCopyToClipboard.set(false); }

    // The code published for `message`, none when extractCode finds none; checks that the
    // result and lastMessage agree with it.
    std::optional<QString> codeIn(const std::shared_ptr<const Message>& message)
    {
        // Saved so that a miss can be checked to leave lastMessage as it was.
        const auto before = manager.lastMessage();
        const bool found = manager.extractCode(message, true);
        // With publish true, found must mean both an OTP and this very message recorded.
        EXPECT_EQ(found, manager.lastOTP().has_value() && manager.lastMessage() == message);
        if (!found) {
            EXPECT_EQ(manager.lastMessage(), before);
            return std::nullopt;
        }
        return manager.lastOTP()->code;
    }

    std::optional<QString> codeIn(const QString& text) { return codeIn(messageWithText(text)); }
};

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST_F(Extraction, FindsTheFirstWholeRunOfFourToEightDigitsBetweenSeparators)
{
    struct Case {
        QString text;
        std::optional<QString> code;
    };
    // Digits of other scripts count too; the mathematical bold ones lie outside the BMP at two
    // UTF-16 units each, so four of them are eight units yet still a four-digit code.
    const QString arabicIndic = QStringLiteral("\u0661\u0662\u0663\u0664");
    const QString fullwidth = QStringLiteral("\uFF19\uFF18\uFF17\uFF16\uFF15");
    const QString mathematicalBold = QString::fromUcs4(U"\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2");
    // A run counts only between whitespace or the text's edges, with a "G-" before it or a full
    // stop after it also accepted: "Code:1234" and "(1234)" fail, "Code: 1234." and "code 1234.5"
    // give 1234, and "xG-1234" passes while "g-1234" fails. A rejected run doesn't end the search,
    // so "Use 1234, or 5678" gives 5678; nine digits give nothing.
    const Case cases[] = {
        {"Your code is 1234", "1234"},
        {"G-1234 is your code", "1234"},
        {"Code: 1234.", "1234"},
        {"Code:1234", std::nullopt},
        {"Use 1234, or 5678 today", "5678"},
        {"1111 and 2222", "1111"},
        {"1234-5678", std::nullopt},
        {"g-1234", std::nullopt},
        {"ab1234", std::nullopt},
        {"(1234)", std::nullopt},
        {"123", std::nullopt},
        {"1234", "1234"},
        {"code 12345678", "12345678"},
        {"code 123456789", std::nullopt},
        {"1234\nmore\nlines", "1234"},
        {"code 1234\n", "1234"},
        {"code\t1234\r\n", "1234"},
        {"xG-1234", "1234"},
        {"code 1234.5", "1234"},
        {"code 1234,", std::nullopt},
        {"", std::nullopt},
        {repeated(QString::fromUcs4(U"\U0001F600"), 20) + " 4321", "4321"},
        {" " + arabicIndic, arabicIndic},
        {"code " + fullwidth + ".", fullwidth},
        {"code " + mathematicalBold + " sent", mathematicalBold},
        {"code \u0661\u0662\u0663" + QStringLiteral("4"), QStringLiteral("\u0661\u0662\u06634")},
        // ICU's \s is the Unicode White_Space property: separators (Z), but also the vertical
        // tab and NEL, which are control characters; a zero-width space is neither.
        {"code 1234\u2028", "1234"},
        {"code 1234\u00A0", "1234"},
        {"code\u00A01234", "1234"},
        {"code\u30001234\u2029", "1234"},
        {"code 1234\v", "1234"},
        {"code 1234\u0085", "1234"},
        {"code\u200B1234", std::nullopt},
        {"code 1234\u200B", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(60).toStdString());
        EXPECT_EQ(codeIn(c.text), c.code);
    }
}

TEST_F(Extraction, IllFormedUtf8AroundACodeIsReplacedAndOnlySeparatesWhenItIsWhiteSpace)
{
    struct Case {
        QByteArray bytes;
        std::optional<QString> code;
    };
    // Each ill-formed sequence is expected to act as a non-space character: apart from the digits
    // by a blank it is harmless, but touching them it blocks the match.
    const Case cases[] = {
        {"\xff\xfe code 1234 \xc3", "1234"},
        {"\xed\xa0\x80 5678 \xed\xbf\xbf", "5678"}, // surrogates encoded as UTF-8
        {"code \xc0\xaf"
         "1234",
         std::nullopt}, // an overlong slash is no separator
        {"code 1234\xf4\x90\x80\x80", std::nullopt},
        {"\xf0\x9f\x98 1234", "1234"}, // a truncated sequence before the blank
        {"code 1234\xe2\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(codeIn(messageFromTextBytes(c.bytes)), c.code);
    }
}

TEST_F(Extraction, LoneSurrogatesMatchNothingAndAreNeverReadPast)
{
    struct Case {
        QString text;
        std::optional<QString> code;
    };
    const QChar high(0xD83D), low(0xDE00);
    // A lone surrogate acts as a non-space character beside the digits, and a high one at the very
    // end pairs with nothing past the text; a blocked run still lets a later one match.
    const Case cases[] = {
        {QString(high) + " 1234", "1234"},
        {"1234 " + QString(low), "1234"},
        {QString(low) + "1234", std::nullopt},
        {"code 1234" + QString(high), std::nullopt},
        {"code 1234" + QString(low) + " 5678", "5678"},
        {QString(high), std::nullopt},
        {QString(low) + QString(high), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QByteArray::number(c.text.size()).toStdString());
        EXPECT_EQ(codeIn(messageWithExactText(c.text)), c.code);
    }
}

TEST_F(Extraction, SearchesAVeryLongTextToItsEnd)
{
    // 1024*1024/5 = 209715 pieces make 1,048,575 characters whose digit runs are too short, so the
    // code at the end is found only if the search reaches it; the last call is one run of
    // 1,048,576 digits, far beyond eight.
    const QString filler = repeated(QStringLiteral("a1b2 "), 1024 * 1024 / 5);
    EXPECT_EQ(codeIn(filler + "98765432"), QString("98765432"));
    EXPECT_EQ(codeIn(filler + "987654321"), std::nullopt);
    EXPECT_EQ(codeIn(repeated("7", 1024 * 1024)), std::nullopt);
}

TEST_F(Extraction, AMessageWithoutTextOrCodeChangesNothing)
{
    const auto first = messageWithText("Your code is 1234");
    ASSERT_TRUE(manager.extractCode(first, true));

    int notices = 0;
    // No change notice may be sent for a message without text, one without a code, or nullptr.
    QObject::connect(&manager, &NotificationManager::objectWillChange, [&] { ++notices; });
    EXPECT_FALSE(manager.extractCode(messageFromTextBytes(std::nullopt), true));
    EXPECT_FALSE(manager.extractCode(messageWithText("no code here"), true));
    EXPECT_FALSE(manager.extractCode(nullptr, true));
    EXPECT_EQ(manager.lastMessage(), first);
    EXPECT_EQ(manager.lastOTP()->code, "1234");
    EXPECT_EQ(notices, 0);
}

TEST_F(Extraction, UnpublishedMatchOnlyBecomesTheLastMessage)
{
    manager.prefCopyToClipboard.set(true);
    manager.prefPasteAutomatically.storage.set(true);
    const auto message = messageWithText("Your code is 1234");
    // With publish false the match is reported and kept as lastMessage, but no OTP is recorded and
    // no trust prompt comes although copy and paste are on.
    EXPECT_TRUE(manager.extractCode(message, false));
    EXPECT_EQ(manager.lastMessage(), message);
    EXPECT_FALSE(manager.lastOTP());
    EXPECT_TRUE(trust.prompts.empty());
}

TEST_F(Extraction, TheCodeCarriesTheMessagesFormattedSender)
{
    ASSERT_TRUE(manager.extractCode(messageWithExactText("code 4242", "(555) 010-0199"), true));
    EXPECT_EQ(manager.lastOTP()->fromPhoneNumber, QString("(555) 010-0199"));

    // A message built without an explicit sender still carries its own formatted sender into the
    // OTP.
    const auto unknown = messageWithText("code 4343");
    ASSERT_TRUE(manager.extractCode(unknown, true));
    EXPECT_EQ(manager.lastOTP()->fromPhoneNumber, unknown->fromPhoneNumberFormatted);
}

} // namespace
