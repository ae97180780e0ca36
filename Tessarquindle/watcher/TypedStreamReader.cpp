#include "TypedStreamReader.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

// Whatever the bytes: no read outside them (every length and reference is checked against
// what is left or what the tables hold), nesting stops at maxDepth, and the work done is
// bounded by a multiple of the input's size.
//
// Why the reader walks the whole root object instead of stopping at the characters:
// NSUnarchiver decodes the complete top-level object, so on the platform that wrote these
// archives a body that is damaged after its text (a cut-off attribute run, a bad reference in
// a dictionary) fails to decode. Stopping at the text would turn such a half archive into a
// message. Bytes after the root object's end are not looked at, for the same reason: decoding
// the top-level object does not read past it.
//
// Bytes that do not start with a complete little-endian version-4 header (including an empty
// or cut-off header) hold no archive: the result is none, as no unarchiver can be made on them.
// Anything wrong after a good header is damage.

namespace {

constexpr std::uint8_t tagInt2 = 0x81;
constexpr std::uint8_t tagInt4 = 0x82;
constexpr std::uint8_t tagFloat = 0x83;
constexpr std::uint8_t tagNew = 0x84;
constexpr std::uint8_t tagNil = 0x85;
constexpr std::uint8_t tagEnd = 0x86;
constexpr std::uint8_t tagInt8 = 0x87;

// 0x80..0x91 are tags; every other head byte is a literal signed integer.
bool isTag(std::uint8_t byte)
{
    return byte >= 0x80 && byte <= 0x91;
}

// A reference is written as a signed integer v and means table index v + 110 (0x92 is index 0).
constexpr std::int64_t firstReferenceNumber = -110;

constexpr std::string_view signature = "streamtyped";
constexpr std::uint8_t streamerVersion = 4;

struct Damage {
    const char* what;
    std::size_t offset;
};

class Parser {
public:
    explicit Parser(QByteArrayView bytes)
        : m_data(reinterpret_cast<const std::uint8_t*>(bytes.data()))
        , m_size(static_cast<std::size_t>(bytes.size()))
        , m_workLimit(workPerByte * m_size + baseWork)
    {
    }

    TypedStreamReader::Result run()
    {
        if (!readHeader())
            return TypedStreamReader::Result::none();
        try {
            return readRoot();
        } catch (const Damage& damage) {
            return TypedStreamReader::Result::damaged(
                QStringLiteral("damaged archived body: %1 at byte %2")
                    .arg(QString::fromLatin1(damage.what))
                    .arg(damage.offset));
        }
    }

private:
    // O, the object table: objects, classes and C strings in the order they first appear.
    struct Entry {
        enum class Kind { Object, Class, CString };
        Kind kind;
        std::string_view className;   // classes only
        std::int64_t superclass = -1; // classes only; -1 for a root class
    };

    // Counts one level of nesting for as long as it lives.
    class DepthGuard {
    public:
        explicit DepthGuard(Parser& parser)
            : m_parser(parser)
        {
            if (++m_parser.m_depth > TypedStreamReader::maxDepth)
                m_parser.fail("nesting too deep");
        }
        ~DepthGuard() { --m_parser.m_depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        Parser& m_parser;
    };

    [[noreturn]] void fail(const char* what) const { throw Damage{what, m_pos}; }

    std::size_t remaining() const { return m_size - m_pos; }

    // Types that store nothing ("!", "{z=!!!}") and long type strings named by one-byte
    // references could otherwise make a small archive cost unbounded time. Real bodies do a
    // few steps of work per byte.
    static constexpr std::uint64_t workPerByte = 64;
    static constexpr std::uint64_t baseWork = 4096;

    void spend(std::size_t work)
    {
        m_work += work;
        if (m_work > m_workLimit)
            fail("archive too complex");
    }

    std::uint8_t peek() const
    {
        if (m_pos >= m_size)
            fail("archive ends early");
        return m_data[m_pos];
    }

    std::uint8_t next()
    {
        const std::uint8_t byte = peek();
        ++m_pos;
        return byte;
    }

    std::string_view readBytes(std::uint64_t count)
    {
        if (count > remaining())
            fail("length past the end");
        const auto* start = reinterpret_cast<const char*>(m_data + m_pos);
        m_pos += static_cast<std::size_t>(count);
        return {start, static_cast<std::size_t>(count)};
    }

    std::uint64_t readLittleEndian(int size)
    {
        const std::string_view bytes = readBytes(static_cast<std::uint64_t>(size));
        std::uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
        return value;
    }

    std::int64_t readSigned(std::uint8_t head)
    {
        switch (head) {
        case tagInt2:
            return static_cast<std::int16_t>(readLittleEndian(2));
        case tagInt4:
            return static_cast<std::int32_t>(readLittleEndian(4));
        case tagInt8:
            return static_cast<std::int64_t>(readLittleEndian(8));
        default:
            if (isTag(head))
                fail("unexpected tag where an integer belongs");
            return static_cast<std::int8_t>(head);
        }
    }

    std::uint64_t readUnsigned(std::uint8_t head)
    {
        switch (head) {
        case tagInt2:
            return readLittleEndian(2);
        case tagInt4:
            return readLittleEndian(4);
        case tagInt8:
            return readLittleEndian(8);
        default:
            if (isTag(head))
                fail("unexpected tag where an integer belongs");
            return head;
        }
    }

    // The table index that a reference starting with `head` names, checked against `size`.
    std::size_t readReference(std::uint8_t head, std::size_t size)
    {
        const std::size_t at = m_pos;
        const std::int64_t number = readSigned(head);
        if (number < firstReferenceNumber)
            throw Damage{"bad reference", at};
        // Unsigned arithmetic: no overflow whatever the number.
        const std::uint64_t index =
            static_cast<std::uint64_t>(number) - static_cast<std::uint64_t>(firstReferenceNumber);
        if (index >= size)
            throw Damage{"bad reference", at};
        return static_cast<std::size_t>(index);
    }

    bool readHeader()
    {
        if (m_size < 2 + signature.size() || m_data[0] != streamerVersion
            || m_data[1] != signature.size())
            return false;
        if (std::string_view(reinterpret_cast<const char*>(m_data + 2), signature.size())
            != signature)
            return false;
        m_pos = 2 + signature.size();
        // The system version (1000 in every archive seen) is read and not checked.
        try {
            readUnsigned(next());
        } catch (const Damage&) {
            return false;
        }
        return true;
    }

    std::optional<std::string_view> readUnshared()
    {
        if (peek() == tagNil) {
            ++m_pos;
            return std::nullopt;
        }
        return readBytes(readUnsigned(next()));
    }

    std::optional<std::string_view> readShared()
    {
        const std::uint8_t head = next();
        if (head == tagNil)
            return std::nullopt;
        if (head == tagNew) {
            const auto literal = readUnshared();
            if (!literal)
                fail("nil shared string");
            m_shared.push_back(*literal);
            return literal;
        }
        return m_shared[readReference(head, m_shared.size())];
    }

    // A class chain: new classes (subclass first) up to a nil or a reference to a known class.
    // Returns the chain's first class in O, or -1 for nil.
    std::int64_t readClass()
    {
        std::vector<std::string_view> names;
        while (peek() == tagNew) {
            ++m_pos;
            const auto name = readShared();
            if (!name)
                fail("class without a name");
            readSigned(next()); // the class version
            names.push_back(*name);
        }
        std::int64_t superclass = -1;
        const std::uint8_t terminator = next();
        if (terminator != tagNil) {
            const std::size_t index = readReference(terminator, m_objects.size());
            if (m_objects[index].kind != Entry::Kind::Class)
                fail("class reference to something that is no class");
            superclass = static_cast<std::int64_t>(index);
        }
        if (names.empty())
            return superclass;
        const auto first = static_cast<std::int64_t>(m_objects.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool last = i + 1 == names.size();
            m_objects.push_back({Entry::Kind::Class, names[i],
                                 last ? superclass : first + static_cast<std::int64_t>(i) + 1});
        }
        return first;
    }

    bool classChainContains(std::int64_t cls, std::string_view name) const
    {
        // Superclasses only point at classes read earlier or later in the same chain, never
        // in a circle; the step bound keeps that an assumption that cannot hang the reader.
        for (std::size_t steps = 0; cls >= 0 && steps <= m_objects.size(); ++steps) {
            const Entry& entry = m_objects[static_cast<std::size_t>(cls)];
            if (entry.className == name)
                return true;
            cls = entry.superclass;
        }
        return false;
    }

    // After the object's 0x84: its slot in O, then its class. Returns the class.
    std::int64_t beginObject()
    {
        m_objects.push_back({Entry::Kind::Object, {}, -1});
        const std::int64_t cls = readClass();
        if (cls < 0)
            fail("object without a class");
        return cls;
    }

    // Typed-value groups up to and including the object's end tag.
    void readContents()
    {
        while (peek() != tagEnd)
            readGroup();
        ++m_pos;
    }

    void readObject()
    {
        const std::uint8_t head = next();
        if (head == tagNil)
            return;
        if (head == tagNew) {
            beginObject();
            readContents();
            return;
        }
        readReference(head, m_objects.size());
    }

    void readCString()
    {
        const std::uint8_t head = next();
        if (head == tagNil)
            return;
        if (head == tagNew) {
            if (!readShared())
                fail("nil C string");
            m_objects.push_back({Entry::Kind::CString, {}, -1});
            return;
        }
        readReference(head, m_objects.size());
    }

    void readGroup()
    {
        const auto encoding = readShared();
        if (!encoding || encoding->empty())
            fail("value without a type");
        readValues(*encoding);
    }

    // Where the type unit starting at `start` ends: one character, or a bracketed unit up to
    // its matching closer.
    std::size_t unitEnd(std::string_view encoding, std::size_t start)
    {
        const char first = encoding[start];
        if (first != '[' && first != '{' && first != '(')
            return start + 1;
        std::size_t level = 0;
        for (std::size_t i = start; i < encoding.size(); ++i) {
            const char c = encoding[i];
            if (c == '[' || c == '{' || c == '(')
                ++level;
            else if ((c == ']' || c == '}' || c == ')') && --level == 0) {
                spend(i - start);
                return i + 1;
            }
        }
        fail("unterminated type encoding");
    }

    void readValues(std::string_view encoding)
    {
        for (std::size_t i = 0; i < encoding.size();) {
            const std::size_t end = unitEnd(encoding, i);
            readValue(encoding.substr(i, end - i));
            i = end;
        }
    }

    void readValue(std::string_view unit)
    {
        DepthGuard depth(*this);
        spend(1);
        switch (unit.front()) {
        case '@':
            return readObject();
        case '#':
            readClass();
            return;
        case '+':
            readUnshared();
            return;
        case '*':
            return readCString();
        case '%':
        case ':':
            readShared();
            return;
        case 'c':
        case 'C':
        case 'B':
            next(); // a raw byte: no tag processing
            return;
        case 's':
        case 'i':
        case 'l':
        case 'q':
            readSigned(next());
            return;
        case 'S':
        case 'I':
        case 'L':
        case 'Q':
            readUnsigned(next());
            return;
        case 'f':
        case 'd': {
            const std::uint8_t head = next();
            if (head == tagFloat)
                readBytes(unit.front() == 'f' ? 4 : 8);
            else
                readSigned(head);
            return;
        }
        case '!':
            return;
        case '[':
            return readArray(unit);
        case '{':
            return readStruct(unit);
        default:
            fail("unsupported type encoding");
        }
    }

    void readArray(std::string_view unit)
    {
        std::size_t i = 1;
        std::uint64_t count = 0;
        for (; i < unit.size() && unit[i] >= '0' && unit[i] <= '9'; ++i) {
            const auto digit = static_cast<std::uint64_t>(unit[i] - '0');
            if (count > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                fail("array too long");
            count = count * 10 + digit;
        }
        const std::string_view element = unit.substr(i, unit.size() - 1 - i);
        if (i == 1 || unit.back() != ']' || element.empty()
            || unitEnd(element, 0) != element.size())
            fail("bad array type encoding");
        if (element == "c" || element == "C") {
            readBytes(count);
            return;
        }
        for (std::uint64_t n = 0; n < count; ++n) {
            const std::size_t before = m_pos;
            readValue(element);
            // A type that stores nothing ("!", an empty struct, ...) stores nothing for every
            // element: no need to spin through a huge count.
            if (m_pos == before)
                return;
        }
    }

    void readStruct(std::string_view unit)
    {
        const std::size_t equals = unit.find('=');
        if (equals == std::string_view::npos || unit.back() != '}')
            fail("bad struct type encoding");
        readValues(unit.substr(equals + 1, unit.size() - equals - 2));
    }

    TypedStreamReader::Result readRoot()
    {
        const auto encoding = readShared();
        if (!encoding || *encoding != "@")
            fail("top-level value is not an object");
        DepthGuard depth(*this);
        const std::uint8_t head = next();
        if (head == tagNil)
            return TypedStreamReader::Result::none();
        if (head != tagNew) {
            readReference(head, m_objects.size());
            fail("top-level object is a reference"); // unreachable: the table is still empty
        }
        const std::int64_t cls = beginObject();
        if (!classChainContains(cls, "NSAttributedString")) {
            readContents();
            return TypedStreamReader::Result::none();
        }
        return readAttributedStringContents();
    }

    // An attributed string's first value is its string object, whose first value holds the
    // characters; attribute runs follow and are walked like any other contents.
    TypedStreamReader::Result readAttributedStringContents()
    {
        if (peek() == tagEnd)
            fail("attributed string without its string");
        const auto encoding = readShared();
        if (!encoding || *encoding != "@")
            fail("attributed string without its string");
        DepthGuard depth(*this);
        if (next() != tagNew)
            fail("attributed string without its string");
        if (!classChainContains(beginObject(), "NSString"))
            fail("attributed string's string is no NSString");
        const auto characterType = readShared();
        if (!characterType || *characterType != "+")
            fail("string without characters");
        const auto characters = readUnshared();
        if (!characters)
            fail("string without characters");
        readContents(); // the rest of the string object
        readContents(); // the rest of the attributed string: its attribute runs
        return TypedStreamReader::Result::text(
            QString::fromUtf8(characters->data(), static_cast<qsizetype>(characters->size())));
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    int m_depth = 0;
    std::uint64_t m_work = 0;
    std::uint64_t m_workLimit;
    std::vector<std::string_view> m_shared; // S, the shared-string table
    std::vector<Entry> m_objects;
};

} // namespace

TypedStreamReader::Result TypedStreamReader::readAttributedString(QByteArrayView bytes)
{
    return Parser(bytes).run();
}
