// Message texts as the database may hold them, ill-formed UTF-8 included, through a Message
// made from a row and NotificationManager::extractCode with delivery that goes nowhere.
//
// Input: the first byte chooses how the row holds the text (bit 0: blob, else text), whether
// the code is published (bit 1) and whether the process counts as trusted (bit 2); the rest is
// the text. Both preferences are on, so a trusted publish copies and pastes.
#include "FakeAccessibilityTrust.h"
#include "FuzzEnvironment.h"
#include "FuzzedRow.h"
#include "Message.h"
#include "MessageTable.h"
#include "NotificationManager.h"
#include "NullDelivery.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <unicode/uchar.h>

namespace {

struct Rig {
    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("defaults.json"))};
    NullPasteboard pasteboard;
    NullKeyboardEvents keyboard;
    FakeAccessibilityTrust trust;
    NotificationManager manager{{defaults, pasteboard, keyboard, trust}};

    Rig()
    {
        manager.prefCopyToClipboard.set(true);
        // Straight into the store: through the preference it would announce itself.
        defaults.setValue(QStringLiteral("prefPasteAutomatically"), true);
    }
};

// Made once, after the application object, and gone before it.
Rig& theRig()
{
    static Rig rig;
    return rig;
}

bool isWhiteSpace(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isDecimalDigit(char32_t c)
{
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// The code pattern's meaning, spelled out over code points instead of a regular expression:
// a whole run of 4 to 8 decimal digits, after the start, white space or "G-", and before white
// space, the end or a full stop. The first such run wins.
std::optional<QString> referenceCode(const QString& text)
{
    struct CodePoint {
        char32_t value;
        qsizetype offset; // in UTF-16 units
    };
    std::vector<CodePoint> points;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            points.push_back({QChar::surrogateToUcs4(c, text[i + 1]), i});
            i += 2;
        } else {
            points.push_back({c.unicode(), i});
            i += 1;
        }
    }
    const auto offset = [&](std::size_t index) {
        return index < points.size() ? points[index].offset : text.size();
    };
    for (std::size_t start = 0; start < points.size(); ++start) {
        const bool afterSeparator =
            start == 0 || isWhiteSpace(points[start - 1].value)
            || (start >= 2 && points[start - 2].value == U'G' && points[start - 1].value == U'-');
        if (!afterSeparator)
            continue;
        std::size_t end = start;
        while (end < points.size() && isDecimalDigit(points[end].value))
            ++end;
        const std::size_t digits = end - start;
        if (digits < 4 || digits > 8)
            continue;
        if (end == points.size() || isWhiteSpace(points[end].value) || points[end].value == U'.')
            return text.sliced(offset(start), offset(end) - offset(start));
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initializeFuzzer();
    theRig();
    MessageTable::shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Rig* const rig = &theRig();
    const std::uint8_t flags = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const bool asBlob = flags & 1;
    const bool publish = flags & 2;
    rig->trust.trusted = flags & 4;
    rig->trust.prompts.clear();
    rig->pasteboard.contents.clear();
    rig->keyboard.posted = 0;

    FuzzedRow row = FuzzedRow::typical();
    row.columns[FuzzedRow::text] =
        asBlob ? FuzzedRow::Column::ofBlob(bytes) : FuzzedRow::Column::ofText(bytes);
    const std::shared_ptr<const Message> message = MessageTable::shared().messageFrom(row);
    FUZZ_CHECK(message->text == QString::fromUtf8(bytes), "the text column was not read as is");

    const std::optional<QString> expected = referenceCode(*message->text);
    const bool found = rig->manager.extractCode(message, publish);
    QCoreApplication::sendPostedEvents(); // the queued paste, as after a poll
    FUZZ_CHECK(found == expected.has_value(),
               "found " + std::to_string(found) + " in " + fuzzQuoted(*message->text));
    if (!found)
        return 0;

    FUZZ_CHECK(rig->manager.lastMessage() == message, "the message was not remembered");
    if (!publish) {
        FUZZ_CHECK(rig->trust.prompts.empty() && rig->pasteboard.contents.isEmpty()
                       && rig->keyboard.posted == 0,
                   "an unpublished code was delivered");
        return 0;
    }
    FUZZ_CHECK(rig->manager.lastOTP() && rig->manager.lastOTP()->code == *expected,
               "published " + fuzzQuoted(rig->manager.lastOTP() ? rig->manager.lastOTP()->code : "")
                   + " instead of " + fuzzQuoted(*expected));
    const bool trusted = rig->trust.trusted;
    FUZZ_CHECK(rig->pasteboard.contents == (trusted ? *expected : QString()),
               "clipboard holds " + fuzzQuoted(rig->pasteboard.contents));
    FUZZ_CHECK(rig->keyboard.posted == (trusted ? 2 : 0),
               std::to_string(rig->keyboard.posted) + " key events posted");
    return 0;
}
