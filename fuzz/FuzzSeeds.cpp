// Writes the seed corpus of every fuzzer into <folder>/<fuzzer>/, made by the project's own
// code: archives from TypedStreamBuilder, their hexadecimal text, message texts with codes,
// rows as the poll reads them, sender handles and settings files as UserDefaults writes them.
#include "FuzzedRow.h"
#include "TypedStreamBuilder.h"
#include "UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// One fuzzer's seed folder, emptied when constructed. The count is of calls to add, so identical
// inputs land in one file but are counted each time.
class Corpus {
public:
    Corpus(const QString& root, const QString& fuzzer)
        : m_dir(QDir(root).filePath(fuzzer))
    {
        // Removing the folder first drops seeds from earlier runs, so it holds only what this run
        // adds; mkpath then recreates it and any missing parents.
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
    }

    void add(const QByteArray& input)
    {
        // Named by content, as libFuzzer names what it adds.
        const QString name =
            QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex());
        QFile file(QDir(m_dir).filePath(name));
        // A failed open or a short write ends the program with status 1, so a run never reports
        // success with a partial corpus.
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
        ++m_count;
    }

    int count() const { return m_count; }

private:
    QString m_dir;
    int m_count = 0;
};

// Texts shared by the archive, code extraction and row corpora: codes with punctuation, digits
// outside ASCII, emoji, unusual spaces and separators, and an empty text.
const QList<QString> messageTexts = {
    QStringLiteral("Your code is 1234"),
    QStringLiteral("G-482913 is your Google verification code."),
    QStringLiteral("Code: 1234."),
    QStringLiteral("Use 1234, or 5678 today"),
    QStringLiteral("Your Example verification code is: 12345678\n\nDon't share it with anyone."),
    QStringLiteral("Ihr Bestätigungscode lautet 847261. Er läuft in 10 Minuten ab."),
    QStringLiteral("رمز التحقق الخاص بك هو \u0664\u0668\u0662\u0669"),
    QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽 4321"),
    QStringLiteral("Code:1234 (1234) ab1234 1234-5678 123 123456789"),
    QStringLiteral("\uFF19\uFF18\uFF17\uFF16\uFF15 is your code"),
    QStringLiteral("Your login code\u00A0\u2007 662211\u2028next line"),
    QStringLiteral(""),
};

// Yields 6 listed archives, 12 from the message texts and 3 roots, 21 in all, which is also the
// size of the reader corpus.
QList<QByteArray> archives()
{
    QList<QByteArray> result = {
        attributedBodyTextOnlySample(),
        archivedAttributedString(QStringLiteral("Your code is 482913")),
        archivedAttributedString(QStringLiteral("Código: 482913 — válido 5 min 👍🏽"),
                                 {false, false, 0}),
        archivedAttributedString(QStringLiteral("G-123456"), {true, false, 3}),
        archivedAttributedString(QString(300, u'x') + QStringLiteral(" 99887766"), {true, true, 2}),
        archivedAttributedString(QString()),
    };
    for (const QString& text : messageTexts)
        result.append(archivedAttributedString(text, {true, true, 1}));

    // A nil root, and roots that are objects but no attributed string.
    TypedStreamBuilder nilRoot;
    // A root group of type @ that holds nil instead of an object.
    nilRoot.group("@").nil();
    result.append(nilRoot.bytes());
    TypedStreamBuilder stringRoot;
    stringRoot.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
    stringRoot.group("+").unsharedString("482913").endObject();
    result.append(stringRoot.bytes());
    TypedStreamBuilder numberRoot;
    // An object with this class chain whose contents are groups of several type encodings, each
    // written with the matching builder call or as raw bytes.
    numberRoot.group("@").beginObject({{"NSNumber", 0}, {"NSValue", 0}, {"NSObject", 0}});
    numberRoot.group("*").cString("q");
    numberRoot.group("q").integer(-5000000000);
    numberRoot.group("{CGPoint=dd}").raw(QByteArray::fromHex("83000000000000f03f0a"));
    numberRoot.group("[4c]").raw("abcd");
    numberRoot.endObject();
    result.append(numberRoot.bytes());
    return result;
}

// The code extraction fuzzer's input: one flags byte, then the text's bytes, so flags 6 and "ab"
// give the three bytes 0x06 'a' 'b'.
QByteArray codeExtractionInput(std::uint8_t flags, const QByteArray& text)
{
    return QByteArray(1, static_cast<char>(flags)) + text;
}

// Seeds are the file that UserDefaults writes for values of several types, its first half, and
// hand-written JSON whose values don't match their type tags, plus an array and an empty file.
QList<QByteArray> settingsFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("prefCopyToClipboard"), false);
        defaults.setValue(QStringLiteral("prefPasteAutomatically"), true);
        defaults.setValue(QStringLiteral("prefNotificationExpiration"),
                          QStringLiteral("60 seconds"));
        defaults.setValue(QStringLiteral("bd_file:///home/anna/Library/Messages/"),
                          QByteArray("\x00\x01\xff bookmark", 12));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so it only survives
        // intact as an integer.
        defaults.setValue(QStringLiteral("count"), qint64{9007199254740993});
        defaults.setValue(QStringLiteral("ratio"), 0.25);
    }
    QFile file(path);
    // If the file can't be opened, both the whole file and its half are empty arrays.
    const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return {
        written,
        written.left(written.size() / 2),
        R"({"prefCopyToClipboard": {"bool": "yes"}, "prefPasteAutomatically": 3,)"
        R"( "prefNotificationExpiration": {"string": "1 minute"}, "blob": {"data": "!!"}})",
        R"({"prefNotificationExpiration": {"int": "15"}, "x": {"double": -0.0}})",
        "\xEF\xBB\xBF{\"\xEF\xBB\xBFkey\": {\"string\": \"\\ufeff\\u0000\\ud800\"}}",
        "[]",
        "",
    };
}

} // namespace

int main(int argc, char** argv)
{
    // Takes exactly one argument, the seed folder; otherwise it prints the usage line and exits
    // with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // The archives are built once and reused by the reader, hex and row corpora.
    const QList<QByteArray> archived = archives();

    Corpus reader(root, QStringLiteral("typed_stream_reader_fuzzer"));
    for (const QByteArray& archive : archived)
        reader.add(archive);

    Corpus hex(root, QStringLiteral("hex_string_fuzzer"));
    for (const QByteArray& archive : archived) {
        // Each archive goes in as upper- and lower-case hex, plus one short mixed-case string, so
        // the hex corpus gets 2 × 21 + 1 = 43 inputs.
        hex.add(archive.toHex().toUpper());
        hex.add(archive.toHex());
    }
    hex.add("0aFf");

    Corpus extraction(root, QStringLiteral("code_extraction_fuzzer"));
    for (const QString& text : messageTexts) {
        // Each text goes in under five flag values, 12 × 5 = 60 inputs, followed by one text that
        // holds bytes that aren't valid UTF-8.
        for (const std::uint8_t flags : {0, 1, 2, 6, 7})
            extraction.add(codeExtractionInput(flags, text.toUtf8()));
    }
    extraction.add(codeExtractionInput(6, "Code \xff\xfe 1234 \xc3"));

    Corpus rows(root, QStringLiteral("message_row_fuzzer"));
    using Column = FuzzedRow::Column;
    // The first four message texts, each in a typical row with a sender handle in fallback_hash.
    for (const QString& text : messageTexts.mid(0, 4)) {
        FuzzedRow row = FuzzedRow::typical();
        row.columns[FuzzedRow::text] = Column::ofText(text.toUtf8());
        row.columns[FuzzedRow::fallback_hash] = Column::ofText("p:+14155552671");
        rows.add(row.encode());
    }
    // The first eight archives are the six listed first and those of the first two message texts.
    // Each goes in three ways with text NULL: upper-case hex, the same hex without its last byte's
    // two digits, and the raw bytes as a blob.
    for (const QByteArray& archive : archived.mid(0, 8)) {
        FuzzedRow row = FuzzedRow::typical();
        row.columns[FuzzedRow::text] = Column::null();
        row.columns[FuzzedRow::attributedBody] = Column::ofText(archive.toHex().toUpper());
        rows.add(row.encode());
        row.columns[FuzzedRow::attributedBody] =
            Column::ofText(archive.toHex().toUpper().chopped(2));
        rows.add(row.encode());
        row.columns[FuzzedRow::attributedBody] = Column::ofBlob(archive);
        rows.add(row.encode());
    }
    {
        // A row whose columns hold storage classes other than the usual ones, then the same row
        // with guid left out of the select, then with guid NULL. Together with the earlier rows
        // this gives 4 + 24 + 3 = 31 rows.
        FuzzedRow row = FuzzedRow::typical();
        row.columns[FuzzedRow::text] = Column::ofInteger(42);
        row.columns[FuzzedRow::service] = Column::ofReal(2.5);
        row.columns[FuzzedRow::guid] = Column::ofBlob("gh");
        row.columns[FuzzedRow::unix_date] = Column::ofText("1700000000");
        rows.add(row.encode());
        row.columns[FuzzedRow::guid] = Column::absent();
        rows.add(row.encode());
        row.columns[FuzzedRow::guid] = Column::null();
        rows.add(row.encode());
    }

    Corpus sender(root, QStringLiteral("sender_fuzzer"));
    // Handles with one or more entries split by | and :, empty parts, no separator at all, and
    // non-ASCII bytes inside entries.
    for (const char* handle :
         {"a:+15551234567|b:c", "p:+14155552671", "e:+1 (415) 555-2671|p:+14155552671",
          "p:+447911123456", "p:+33612345678|x:y", "e:someone@example.com", "a:b|c:d", "|x:y",
          "abc", "a:", "a::b", ":", "", "p:4155552671", "p:+1415555267\xcc\x81|z",
          "p\xcc\x81:|:\xcc\x81+14155552671"})
        sender.add(handle);

    Corpus settings(root, QStringLiteral("user_defaults_fuzzer"));
    for (const QByteArray& file : settingsFiles())
        settings.add(file);

    // The counts are printed in the order the corpora were written.
    std::printf("seed corpus in %s: %d + %d + %d + %d + %d + %d inputs\n", argv[1], reader.count(),
                hex.count(), extraction.count(), rows.count(), sender.count(), settings.count());
    return 0;
}
