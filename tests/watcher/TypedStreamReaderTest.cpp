/*
 * Tests for TypedStreamReader::readAttributedString, using archives built with TypedStreamBuilder
 * and a fixed sample of 233 bytes. Each test checks one of three results: Text for a readable root
 * attributed string, None for bytes that are no archive or whose root is another class, and
 * Damaged for a broken archive. Builders write the header first, then groups of type strings and
 * values, then open and close objects; byte offsets into the sample are pinned by assertions so a
 * changed sample fails loudly. Several tests also check that huge counts, deep nesting and
 * repeated types fail or finish, bounded by the input size.
 */
#include "TypedStreamReader.h"

#include "TypedStreamBuilder.h"

#include <QList>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Kind = TypedStreamReader::Result::Kind;

// Thin wrapper so each test reads an archive with one short call.
TypedStreamReader::Result read(const QByteArray& bytes)
{
    return TypedStreamReader::readAttributedString(bytes);
}

// A builder with nothing written yields only the archive header. Its size marks where truncation
// switches from None to Damaged, and alone it is a Damaged case.
QByteArray header()
{
    return TypedStreamBuilder().bytes();
}

// An archive whose root is a plain object of class `className` holding nothing.
QByteArray archivedObjectOfClass(const QByteArray& className)
{
    TypedStreamBuilder b;
    // Both classes carry version 0 and the object holds no values. This gives a well-formed
    // archive whose root is not an attributed string, so the reader must report None.
    b.group("@").beginObject({{className, 0}, {"NSObject", 0}}).endObject();
    return b.bytes();
}

TEST(TypedStreamReaderTest, WorkedSampleIsWhatTheBuilderWritesAndReadsAsItsText)
{
    const QByteArray sample = attributedBodyTextOnlySample();
    // The size assertion keeps the offsets hard-coded in DamagedArchivesAreErrors valid. If the
    // sample changes, this fails first.
    ASSERT_EQ(sample.size(), 233);
    // The builder's default layout must reproduce the sample byte for byte, so tests that build
    // archives exercise the same layout as the fixed sample.
    EXPECT_EQ(archivedAttributedString(QStringLiteral("Noter test")), sample);

    const auto result = read(sample);
    ASSERT_EQ(result.kind(), Kind::Text) << result.errorDescription().toStdString();
    EXPECT_EQ(result.text(), QStringLiteral("Noter test"));
}

struct TextCase {
    const char* name;
    QString text;
};

// Covers 8 texts across 2 root and 2 string mutability flags and 0 to 3 attribute runs: 8 × 2 × 2
// × 4 = 128 reads. Each must return exactly the input text.
TEST(TypedStreamReaderTest, ReadsThePlainStringOfEveryLayout)
{
    // The "two-byte length" text is 9 characters × 20 = 180 bytes and the last one is 40000 bytes.
    // Together with the short texts, this pushes the written length through each of its size
    // forms.
    const QList<TextCase> texts = {
        {"ascii", QStringLiteral("Your verification code is 482913")},
        {"empty", QString()},
        {"arabic", QStringLiteral("رمز التحقق الخاص بك هو 482913")},
        {"four-byte characters", QStringLiteral("𝒳𐍈 code 𝟒𝟖𝟐𝟗𝟏𝟑")},
        {"emoji", QStringLiteral("👍🏽 Code: 482913 🇫🇷👨‍👩‍👧")},
        {"object replacement and line breaks", QStringLiteral("\uFFFCline one\nline two\r\n")},
        {"two-byte length", QStringLiteral("G-482913 ").repeated(20)},
        {"four-byte length", QStringLiteral("x").repeated(40000)},
    };
    for (const TextCase& c : texts) {
        for (const bool mutableRoot : {true, false}) {
            for (const bool mutableString : {true, false}) {
                for (const int runs : {0, 1, 2, 3}) {
                    // The trace names the combination, so a failing read points at one case among
                    // the 128.
                    SCOPED_TRACE(testing::Message()
                                 << c.name << " mutableRoot=" << mutableRoot
                                 << " mutableString=" << mutableString << " runs=" << runs);
                    const auto result =
                        read(archivedAttributedString(c.text, {mutableRoot, mutableString, runs}));
                    ASSERT_EQ(result.kind(), Kind::Text) << result.errorDescription().toStdString();
                    EXPECT_EQ(result.text(), c.text);
                }
            }
        }
    }
}

TEST(TypedStreamReaderTest, LengthsPastOneByteUseTheTwoByteForm)
{
    const QString text = QStringLiteral("a").repeated(200);
    const QByteArray archive = archivedAttributedString(text);
    // The archive must hold this exact byte run directly before the 200 bytes of UTF-8 text. Any
    // change to how a length above one byte is written breaks this check before the read is tried.
    EXPECT_TRUE(archive.contains(QByteArray::fromHex("84012b81c800") + text.toUtf8()));
    EXPECT_EQ(read(archive).text(), text);
}

TEST(TypedStreamReaderTest, IllFormedUtf8IsReplacedNotRejected)
{
    TypedStreamBuilder b;
    b.group("@").beginObject({{"NSAttributedString", 0}, {"NSObject", 0}});
    b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
    // Only the first and last bytes are valid ASCII; the bytes between them are not valid UTF-8.
    // The reader must still return Text with a replacement character instead of rejecting the
    // archive.
    b.group("+").unsharedString(QByteArray::fromHex("41 ff c3 28 ed a0 80 f0 9f 42"));
    b.endObject().endObject();

    const auto result = read(b.bytes());
    ASSERT_TRUE(result.isText()) << result.errorDescription().toStdString();
    EXPECT_TRUE(result.text().startsWith(u'A'));
    EXPECT_TRUE(result.text().endsWith(u'B'));
    EXPECT_TRUE(result.text().contains(QChar(QChar::ReplacementCharacter)));
}

// Attribute values of every value type a body may carry are walked, also raw bytes that look
// like tags.
TEST(TypedStreamReaderTest, WalksAttributeValuesOfEveryType)
{
    TypedStreamBuilder b;
    b.group("@").beginObject({{"NSAttributedString", 0}, {"NSObject", 0}}); // O0, O1, O2
    b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});           // O3, O4
    b.group("+").unsharedString("code 482913").endObject();
    b.group("iI").integer(1).integer(11);
    // The Oddity object, class version 3, stays open until the first endObject after the groups
    // below. So every attribute value that follows sits inside it, and the reader must walk each
    // one to reach the closing tags.
    b.group("@").beginObject({{"Oddity", 3}, {"NSObject", 0}});
    b.group("{_NSRange=QQ}").integer(0).integer(11);
    b.group("[4c]").raw("\x84\x85\x86\x80");
    b.group("[2{?=si}]").integer(-5).integer(70000).integer(300).integer(-1);
    b.group("f").raw(QByteArray::fromHex("83 00 00 80 3f"));
    b.group("d").integer(3);
    b.group("d").raw(QByteArray::fromHex("83 00 00 00 00 00 00 f0 3f"));
    b.group("cCB").raw("\x84\x86\x85");
    // A class-typed value given as a reference to an object already in the table rather than as a
    // new class.
    b.group("#").objectReference(2);
    b.group("*").cString("q");
    // Refers back to the most recently numbered object, so the reference sits exactly at the
    // current end of the object table.
    b.group("*").objectReference(b.objectCount() - 1);
    b.group("%").group("an atom");
    b.group("qQ")
        .integer(std::numeric_limits<std::int64_t>::min())
        .raw(QByteArray::fromHex("87 ff ff ff ff ff ff ff ff"));
    b.group("+").nil();
    b.group("@").nil();
    // A reference to the NSString object opened earlier; the text must still come from the first
    // read of it.
    b.group("@").objectReference(3);
    // An array type with no value bytes written after it.
    b.group("[3!]");
    b.endObject();
    b.endObject();

    const auto result = read(b.bytes());
    ASSERT_TRUE(result.isText()) << result.errorDescription().toStdString();
    EXPECT_EQ(result.text(), QStringLiteral("code 482913"));
}

TEST(TypedStreamReaderTest, BytesWithoutAnArchiveHoldNothing)
{
    QByteArray bigEndian = header();
    // Swapping the signature word leaves the bytes after the header well formed. The reader must
    // still answer None, not Damaged.
    bigEndian.replace("streamtyped", "typedstream");
    QByteArray oldVersion = header();
    // Changing only the first header byte must also make the header unrecognised.
    oldVersion[0] = 3;
    QByteArray noise(512, Qt::Uninitialized);
    // A fixed seed makes the 512 noise bytes the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator generator(42);
    for (char& byte : noise)
        byte = static_cast<char>(generator.bounded(256));
    // The first byte is set to a fixed value rather than left random.
    noise[0] = 0x11;

    // Every case, including an empty array and a header cut one byte short, must give None. Only
    // bytes that start a valid archive can be Damaged.
    const QList<QByteArray> cases = {
        {},
        "hello",
        QByteArray::fromHex("62706c6973743030"), // a binary property list
        bigEndian + attributedBodyTextOnlySample().mid(16),
        oldVersion + attributedBodyTextOnlySample().mid(16),
        noise,
        header().left(15),
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().left(80).toStdString());
        EXPECT_EQ(read(bytes).kind(), Kind::None);
    }
}

// Well-formed archives whose root is an NSString, a dictionary, nil or an empty NSData must give
// None with no error. None means "no attributed string here", not a broken archive.
TEST(TypedStreamReaderTest, AnotherKindOfTopLevelObjectGivesNone)
{
    TypedStreamBuilder string;
    string.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
    string.group("+").unsharedString("482913").endObject();

    TypedStreamBuilder dictionary;
    dictionary.group("@").beginObject({{"NSMutableDictionary", 0}, {"NSDictionary", 0}});
    dictionary.group("i").integer(0).endObject();

    TypedStreamBuilder nilRoot;
    nilRoot.group("@").nil();

    for (const QByteArray& bytes :
         {string.bytes(), dictionary.bytes(), nilRoot.bytes(), archivedObjectOfClass("NSData")}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const auto result = read(bytes);
        EXPECT_EQ(result.kind(), Kind::None) << result.errorDescription().toStdString();
    }
}

TEST(TypedStreamReaderTest, EveryTruncationIsNoneInTheHeaderAndDamageAfterIt)
{
    const QList<QByteArray> archives = {
        attributedBodyTextOnlySample(),
        archivedAttributedString(QStringLiteral("رمز 482913 👍").repeated(12), {false, false, 3}),
        archivedObjectOfClass("NSData"),
    };
    for (const QByteArray& archive : archives) {
        // Cuts every archive at each length from 0 to one byte short of its full size.
        for (qsizetype length = 0; length < archive.size(); ++length) {
            SCOPED_TRACE(testing::Message() << "length " << length << " of " << archive.size());
            const auto result = read(archive.left(length));
            // Cuts shorter than the header count as no archive. Any cut at or past it, even
            // exactly at the header's end, counts as a damaged archive.
            EXPECT_EQ(result.kind(), length < header().size() ? Kind::None : Kind::Damaged);
        }
    }
}

// One byte of the worked sample replaced; each of these must be reported, not read around.
TEST(TypedStreamReaderTest, DamagedArchivesAreErrors)
{
    const QByteArray sample = attributedBodyTextOnlySample();
    // The offsets are hard-coded against the 233-byte sample, and the assertions below stop the
    // test before it patches the wrong byte.
    const qsizetype stringSuperclass = 117;          // 0x95: NSString's superclass is O[3]
    const qsizetype textLength = 121;                // 0x0a: 10 bytes of text
    const qsizetype rootEnd = 232;                   // the last 0x86
    const qsizetype numberGroup = sample.size() - 5; // 0x9b: group S[9] = "i"
    ASSERT_EQ(sample.at(stringSuperclass), '\x95');
    ASSERT_EQ(sample.at(textLength), '\x0a');
    ASSERT_EQ(sample.at(numberGroup), '\x9b');

    struct Patch {
        const char* name;
        qsizetype offset;
        char byte;
    };
    // Each patch changes one byte of a copy of the sample. The reader must return Damaged with a
    // non-empty description rather than skip the bad byte and still return the text.
    const QList<Patch> patches = {
        {"reference past the object table", stringSuperclass, '\xa0'},
        {"superclass that is an object", stringSuperclass, '\x92'},
        {"reference past the shared strings", numberGroup, '\xc0'},
        {"reserved tag 0x80 as a superclass", stringSuperclass, '\x80'},
        {"reserved tag 0x88 as the end", rootEnd, '\x88'},
        {"reserved tag 0x91 as a length", textLength, '\x91'},
        {"length past the end", textLength, '\x7f'},
        {"root not closed", rootEnd, '\x92'},
    };
    for (const Patch& patch : patches) {
        SCOPED_TRACE(patch.name);
        QByteArray damaged = sample;
        damaged[patch.offset] = patch.byte;
        const auto result = read(damaged);
        EXPECT_EQ(result.kind(), Kind::Damaged);
        EXPECT_FALSE(result.errorDescription().isEmpty());
    }
}

// The shape of the "ExtraData" sample in public test data: 157 bytes of text declared, 17 there.
TEST(TypedStreamReaderTest, DeclaredTextPastTheEndIsAnErrorThatQuotesNothing)
{
    TypedStreamBuilder b;
    b.group("@").beginObject({{"NSAttributedString", 0}, {"NSObject", 0}});
    b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
    // No endObject follows, so the archive ends 140 bytes short of the declared 157 inside the
    // string.
    b.group("+").raw(QByteArray::fromHex("81 9d 00")).raw("Code 482913 ready");

    const auto result = read(b.bytes());
    ASSERT_EQ(result.kind(), Kind::Damaged);
    // The error must name the cause but must not echo any of the text that was present.
    EXPECT_FALSE(result.errorDescription().contains(QStringLiteral("482913")));
    EXPECT_TRUE(result.errorDescription().contains(QStringLiteral("length past the end")))
        << result.errorDescription().toStdString();
}

TEST(TypedStreamReaderTest, MalformedStructureIsAnError)
{
    // Writes a valid string as the first value, then lets each case append one bad attribute group
    // before the root is closed.
    const auto attributedStringWith = [](const std::function<void(TypedStreamBuilder&)>& write) {
        TypedStreamBuilder b;
        b.group("@").beginObject({{"NSAttributedString", 0}, {"NSObject", 0}});
        b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
        b.group("+").unsharedString("482913").endObject();
        write(b);
        b.endObject();
        return b.bytes();
    };
    // Lets each case supply the first value itself, to test a missing or wrong string object.
    const auto attributedStringWhoseFirstValue =
        [](const std::function<void(TypedStreamBuilder&)>& write) {
            TypedStreamBuilder b;
            b.group("@").beginObject({{"NSAttributedString", 0}, {"NSObject", 0}});
            write(b);
            b.endObject();
            return b.bytes();
        };

    // Every case here must be Damaged: after a recognised header, a malformed type, count, length,
    // reference or tag is an error, never None.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"header and nothing else", header()},
        {"top-level value that is no object", TypedStreamBuilder().group("i").integer(7).bytes()},
        {"top-level reference", TypedStreamBuilder().group("@").objectReference(0).bytes()},
        {"unknown type", attributedStringWith([](auto& b) { b.group("^v").integer(0); })},
        {"union type", attributedStringWith([](auto& b) { b.group("(u=ic)").integer(0); })},
        {"unterminated array type", attributedStringWith([](auto& b) { b.group("[4c"); })},
        {"array without count", attributedStringWith([](auto& b) { b.group("[c]").raw("a"); })},
        {"struct without =", attributedStringWith([](auto& b) { b.group("{ii}").integer(0); })},
        {"array count overflowing 64 bits",
         attributedStringWith([](auto& b) { b.group("[99999999999999999999999i]").integer(1); })},
        {"huge array count with few bytes",
         attributedStringWith([](auto& b) { b.group("[4294967295i]").integer(1); })},
        {"huge byte array", attributedStringWith([](auto& b) { b.group("[4294967295c]"); })},
        {"eight-byte length", attributedStringWith([](auto& b) {
             b.group("+").raw(QByteArray::fromHex("87 ff ff ff ff ff ff ff ff"));
         })},
        {"eight-byte reference", attributedStringWith([](auto& b) {
             b.group("@").raw(QByteArray::fromHex("87 ff ff ff ff ff ff ff 7f"));
         })},
        {"negative reference",
         attributedStringWith([](auto& b) { b.group("@").raw(QByteArray::fromHex("81 00 80")); })},
        {"empty group type", attributedStringWith([](auto& b) { b.group(""); })},
        {"nil group type", attributedStringWith([](auto& b) { b.nil(); })},
        {"object without class",
         attributedStringWith([](auto& b) { b.group("@").raw(QByteArray::fromHex("84 85 86")); })},
        {"float tag on an integer", attributedStringWith([](auto& b) {
             // Integer groups must reject a float-tagged value rather than convert it.
             b.group("i").raw(QByteArray::fromHex("83 00 00 00 00"));
         })},
        {"no string", attributedStringWhoseFirstValue([](auto&) {})},
        {"nil string", attributedStringWhoseFirstValue([](auto& b) { b.group("@").nil(); })},
        {"string that is a number", attributedStringWhoseFirstValue([](auto& b) {
             b.group("@").beginObject({{"NSNumber", 0}, {"NSValue", 0}, {"NSObject", 0}});
             b.group("*").cString("i").group("i").integer(1).endObject();
         })},
        {"string without characters", attributedStringWhoseFirstValue([](auto& b) {
             b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
             b.group("i").integer(1).endObject();
         })},
        {"nil characters", attributedStringWhoseFirstValue([](auto& b) {
             b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
             b.group("+").nil().endObject();
         })},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read(bytes).kind(), Kind::Damaged);
    }
}

TEST(TypedStreamReaderTest, ZeroSizedElementsDoNotSpin)
{
    TypedStreamBuilder b;
    b.group("@").beginObject({{"NSAttributedString", 0}, {"NSObject", 0}});
    b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
    b.group("+").unsharedString("482913").endObject();
    // The first type has 18446744073709551615 elements and the second 4000000000. The test only
    // finishes if elements that store nothing do not cost one step each, and the text must still
    // be read.
    b.group("[18446744073709551615[0i]]").group("[4000000000{empty=}]");
    b.endObject();
    EXPECT_EQ(read(b.bytes()).text(), QStringLiteral("482913"));
}

TEST(TypedStreamReaderTest, NestingIsBounded)
{
    const auto nestedObjects = [](int depth) {
        TypedStreamBuilder b;
        for (int i = 0; i < depth; ++i)
            b.group("@").beginObject({{"Box", 0}, {"NSObject", 0}});
        for (int i = 0; i < depth; ++i)
            b.endObject();
        return b.bytes();
    };
    // Nesting one level under maxDepth is allowed, so this well-formed archive of Box objects is
    // simply not an attributed string and gives None.
    EXPECT_EQ(read(nestedObjects(TypedStreamReader::maxDepth - 1)).kind(), Kind::None);
    // 100000 nested objects pass the depth limit and must fail as Damaged rather than recurse
    // without bound.
    EXPECT_EQ(read(nestedObjects(100000)).kind(), Kind::Damaged);

    QByteArray nestedType;
    // Builds a type string of 100000 nested one-element arrays. It checks the depth limit while a
    // type is parsed, apart from object nesting.
    for (int i = 0; i < 100000; ++i)
        nestedType += "[1";
    nestedType += "i";
    for (int i = 0; i < 100000; ++i)
        nestedType += "]";
    TypedStreamBuilder b;
    b.group("@").beginObject({{"NSAttributedString", 0}, {"NSObject", 0}});
    b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
    b.group("+").unsharedString("482913").endObject();
    b.group(nestedType).integer(1);
    b.endObject();
    EXPECT_EQ(read(b.bytes()).kind(), Kind::Damaged);
}

// One-byte references to a long type that stores nothing would cost time without bound.
TEST(TypedStreamReaderTest, WorkIsBoundedByTheInputSize)
{
    TypedStreamBuilder b;
    b.group("@").beginObject({{"NSAttributedString", 0}, {"NSObject", 0}});
    b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
    b.group("+").unsharedString("482913").endObject();
    // Each type declares a struct of 10000 fields. Repeated 100000 times, that would be 10^9 field
    // steps for an archive far smaller, so the test requires the reader to give up with Damaged.
    const QByteArray nothing = "{z=" + QByteArray(10000, '!') + "}";
    for (int i = 0; i < 100000; ++i)
        b.group(nothing);
    b.endObject();
    EXPECT_EQ(read(b.bytes()).kind(), Kind::Damaged);
}

// Decoding the top-level object does not read past it.
TEST(TypedStreamReaderTest, BytesAfterTheRootObjectAreNotRead)
{
    // The three trailing bytes after the root object are never decoded, so the sample's text is
    // still returned.
    const QByteArray archive = attributedBodyTextOnlySample() + QByteArray::fromHex("80 84 ff");
    EXPECT_EQ(read(archive).text(), QStringLiteral("Noter test"));
}

} // namespace
