/*
 * Builds typedstream archives byte by byte for tests: integers take the shortest tagged form,
 * strings go through a shared table so a repeat becomes a reference, and objects and classes share
 * one numbered table that references count into. archivedAttributedString drives one builder
 * through a fixed sequence of groups and objects, while attributedBodyTextOnlySample assembles a
 * fixed archive from literals. Calls must come in archive order, since every method appends
 * straight to the bytes and the tables only grow.
 */
#include "TypedStreamBuilder.h"

#include <limits>

namespace {

// One-byte integers run from -110 to 127, so these tag bytes, which as signed chars lie between
// -127 and -121, can never be mistaken for a one-byte value.
constexpr char tagInt2 = char(0x81);
constexpr char tagInt4 = char(0x82);
constexpr char tagNew = char(0x84);
constexpr char tagNil = char(0x85);
constexpr char tagEnd = char(0x86);
constexpr char tagInt8 = char(0x87);
// reference(i) writes i - 110, which stays one byte while i <= 237; e.g. index 0 becomes the byte
// 0x92 and index 3 becomes 0x95, while larger indexes spill into the 2-byte form.
constexpr int firstReferenceNumber = -110;

// Writes the low `size` bytes, lowest first; negatives come out right because the cast to uint64
// keeps the two's-complement bits, e.g. -200 with size 2 gives 0x38 0xFF.
void appendLittleEndian(QByteArray& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

TypedStreamBuilder::TypedStreamBuilder()
{
    // The 11 matches the length of the word appended next; integer(1000) then takes the 2-byte
    // form: tagInt2, 0xE8, 0x03.
    m_bytes.append(char(4));
    m_bytes.append(char(11));
    m_bytes.append("streamtyped");
    integer(1000);
}

TypedStreamBuilder& TypedStreamBuilder::integer(std::int64_t value)
{
    // E.g. 127 is one byte, 128 becomes tagInt2, 0x80, 0x00, and -111 already needs tagInt2, 0x91,
    // 0xFF.
    if (value >= -110 && value <= 127) {
        m_bytes.append(static_cast<char>(value));
    } else if (value >= std::numeric_limits<std::int16_t>::min()
               && value <= std::numeric_limits<std::int16_t>::max()) {
        m_bytes.append(tagInt2);
        appendLittleEndian(m_bytes, static_cast<std::uint64_t>(value), 2);
    } else if (value >= std::numeric_limits<std::int32_t>::min()
               && value <= std::numeric_limits<std::int32_t>::max()) {
        m_bytes.append(tagInt4);
        appendLittleEndian(m_bytes, static_cast<std::uint64_t>(value), 4);
    } else {
        m_bytes.append(tagInt8);
        appendLittleEndian(m_bytes, static_cast<std::uint64_t>(value), 8);
    }
    return *this;
}

void TypedStreamBuilder::reference(int index)
{
    integer(index + firstReferenceNumber);
}

void TypedStreamBuilder::sharedString(const QByteArray& text)
{
    // m_shared grows in order of first writing, so a repeat's index is the number of distinct
    // shared strings written before it.
    const qsizetype known = m_shared.indexOf(text);
    if (known >= 0) {
        reference(static_cast<int>(known));
        return;
    }
    // A first write is tagNew plus the length-prefixed bytes: group("@") first gives tagNew, 0x01,
    // '@', and every later group("@") only the byte 0x92.
    m_bytes.append(tagNew);
    unsharedString(text);
    m_shared.append(text);
}

TypedStreamBuilder& TypedStreamBuilder::group(const QByteArray& encoding)
{
    sharedString(encoding);
    return *this;
}

TypedStreamBuilder& TypedStreamBuilder::beginObject(const QList<ClassInfo>& chain)
{
    // The object takes the current count as its number and each new class the next one; in a fresh
    // builder the object is 0 and a chain of three new classes gets 1, 2 and 3.
    m_bytes.append(tagNew);
    ++m_objectCount;
    for (const ClassInfo& cls : chain) {
        const qsizetype known = m_classes.indexOf(cls.name);
        // Classes match by name only, so a repeated class's version is not written again, and the
        // chain ends with this reference and no tagNil.
        if (known >= 0) {
            reference(m_classNumbers[known]);
            return *this;
        }
        m_bytes.append(tagNew);
        sharedString(cls.name);
        integer(cls.version);
        m_classes.append(cls.name);
        m_classNumbers.append(m_objectCount++);
    }
    // tagNil closes only a chain whose every class was new.
    m_bytes.append(tagNil);
    return *this;
}

TypedStreamBuilder& TypedStreamBuilder::endObject()
{
    m_bytes.append(tagEnd);
    return *this;
}

TypedStreamBuilder& TypedStreamBuilder::nil()
{
    m_bytes.append(tagNil);
    return *this;
}

TypedStreamBuilder& TypedStreamBuilder::objectReference(int index)
{
    reference(index);
    return *this;
}

TypedStreamBuilder& TypedStreamBuilder::unsharedString(const QByteArray& bytes)
{
    integer(bytes.size());
    m_bytes.append(bytes);
    return *this;
}

TypedStreamBuilder& TypedStreamBuilder::cString(const QByteArray& text)
{
    m_bytes.append(tagNew);
    sharedString(text);
    // The C string takes an object number like an object does, so numbers given after it shift by
    // one.
    ++m_objectCount;
    return *this;
}

TypedStreamBuilder& TypedStreamBuilder::raw(const QByteArray& bytes)
{
    m_bytes.append(bytes);
    return *this;
}

QByteArray archivedAttributedString(const QString& text,
                                    const AttributedStringArchiveOptions& options)
{
    const TypedStreamBuilder::ClassInfo nsObject{"NSObject", 0};
    TypedStreamBuilder b;
    b.group("@");
    if (options.mutableRoot)
        b.beginObject({{"NSMutableAttributedString", 0}, {"NSAttributedString", 0}, nsObject});
    else
        b.beginObject({{"NSAttributedString", 0}, nsObject});

    // With the mutable defaults the root is object 0 and its classes 1 to 3, so this string is
    // object 4, NSMutableString 5, NSString 6, and NSObject is cut to a reference to 3.
    b.group("@");
    if (options.mutableString)
        b.beginObject({{"NSMutableString", 1}, {"NSString", 1}, nsObject});
    else
        b.beginObject({{"NSString", 1}, nsObject});
    b.group("+").unsharedString(text.toUtf8()).endObject();

    // Run lengths count UTF-16 code units, not bytes.
    const qsizetype length = text.size();
    // Empty text writes no runs whatever attributeRuns says; a zero or negative count also writes
    // none.
    const int runs = length == 0 ? 0 : options.attributeRuns;
    qsizetype covered = 0;
    for (int run = 0; run < runs; ++run) {
        // Every run but the last gets length / runs and the last takes the remainder: 10 units in
        // 3 runs give 3, 3, 4, and 2 units in 3 runs give 0, 0, 2.
        const qsizetype runLength = run + 1 == runs ? length - covered : length / runs;
        covered += runLength;
        b.group("iI").integer(1).integer(runLength);
        if (run > 0)
            continue; // dictionary #1 is already known
        b.group("@").beginObject({{"NSDictionary", 0}, nsObject});
        b.group("i").integer(1);
        b.group("@").beginObject({{"NSString", 1}, nsObject});
        b.group("+").unsharedString("__kIMMessagePartAttributeName").endObject();
        b.group("@").beginObject({{"NSNumber", 0}, {"NSValue", 0}, nsObject});
        b.group("*").cString("i");
        b.group("i").integer(0).endObject();
        b.endObject();
    }
    b.endObject();
    return b.bytes();
}

QByteArray attributedBodyTextOnlySample()
{
    // Built from fixed pieces appended in order, without the builder's tables, so editing any
    // piece shifts every byte after it.
    const auto hex = [](const char* digits) { return QByteArray::fromHex(digits); };
    QByteArray sample;
    sample += hex("04 0b") + "streamtyped" + hex("81 e8 03");
    sample += hex("84 01 40");
    sample += hex("84");
    sample += hex("84 84 19") + "NSMutableAttributedString" + hex("00");
    sample += hex("84 84 12") + "NSAttributedString" + hex("00");
    sample += hex("84 84 08") + "NSObject" + hex("00");
    sample += hex("85");
    sample += hex("92");
    sample += hex("84");
    sample += hex("84 84 0f") + "NSMutableString" + hex("01");
    sample += hex("84 84 08") + "NSString" + hex("01");
    sample += hex("95");
    sample += hex("84 01 2b");
    sample += hex("0a") + "Noter test";
    sample += hex("86");
    sample += hex("84 02 69 49  01 0a");
    sample += hex("92 84");
    sample += hex("84 84 0c") + "NSDictionary" + hex("00 95");
    sample += hex("84 01 69 01");
    sample += hex("92 84 98 98 1d") + "__kIMMessagePartAttributeName";
    sample += hex("86");
    sample += hex("92 84 84 84 08") + "NSNumber" + hex("00 84 84 07") + "NSValue" + hex("00 95");
    sample += hex("84 01 2a  84 9b");
    sample += hex("9b 00");
    sample += hex("86");
    sample += hex("86");
    sample += hex("86");
    return sample;
}
