/*
 * Reads and writes the byte layout of a FuzzedRow. Reader walks the input forward and never fails:
 * bytes past the end read as zero, and a length longer than what remains takes what remains, so
 * decode turns any input into a row. encode writes the same layout, cutting Text and Blob to 65535
 * bytes so their length fits the 2-byte field.
 */
#include "FuzzedRow.h"

#include <bit>
#include <limits>

namespace {

class Reader {
public:
    explicit Reader(QByteArrayView input)
        : m_input(input)
    {
    }

    bool atEnd() const { return m_pos >= m_input.size(); }

    std::uint64_t littleEndian(int size)
    {
        std::uint64_t value = 0;
        // Byte i fills bits 8i and up, so the bytes 0x34 0x12 with size 2 give 0x1234.
        for (int i = 0; i < size; ++i)
            value |= std::uint64_t{byte()} << (8 * i);
        return value;
    }

    QByteArray bytes(qsizetype count)
    {
        // Clamps the count: with 3 bytes left, a length of 10 takes those 3 and leaves the reader
        // at the end.
        const qsizetype available = std::min(count, m_input.size() - m_pos);
        const QByteArray taken = m_input.sliced(m_pos, available).toByteArray();
        m_pos += available;
        return taken;
    }

private:
    // Past the end this returns 0 without moving, which is how cut-off numbers and lengths read as
    // zero bytes.
    std::uint8_t byte() { return atEnd() ? 0 : static_cast<std::uint8_t>(m_input[m_pos++]); }

    QByteArrayView m_input;
    qsizetype m_pos = 0;
};

void appendLittleEndian(QByteArray& out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

FuzzedRow FuzzedRow::typical()
{
    FuzzedRow row;
    row.columns[text] = Column::ofText("");
    row.columns[service] = Column::ofText("SMS");
    row.columns[guid] = Column::ofText("4F1B3C6A-0000-4000-8000-000000000001");
    row.columns[fallback_hash] = Column::null();
    row.columns[unix_date] = Column::ofInteger(1700000000);
    row.columns[attributedBody] = Column::ofText(""); // HEX() of a NULL body
    return row;
}

FuzzedRow FuzzedRow::decode(QByteArrayView input)
{
    FuzzedRow row;
    Reader reader(input);
    // Columns fill in Index order. A column that starts at the end stays Null, but one cut off
    // partway keeps its kind, with zeros or fewer bytes.
    for (Column& column : row.columns) {
        if (reader.atEnd())
            break; // the rest stay NULL
        // Every byte value names a kind; for example, 7 % 6 gives Integer.
        column.kind = static_cast<Kind>(reader.littleEndian(1) % kindCount);
        switch (column.kind) {
        case Kind::Integer:
            column.integer = static_cast<std::int64_t>(reader.littleEndian(8));
            break;
        case Kind::Real:
            column.real = std::bit_cast<double>(reader.littleEndian(8));
            break;
        case Kind::Text:
        case Kind::Blob:
            column.bytes = reader.bytes(static_cast<qsizetype>(reader.littleEndian(2)));
            break;
        case Kind::Null:
        case Kind::Absent:
            break;
        }
    }
    return row;
}

QByteArray FuzzedRow::encode() const
{
    QByteArray out;
    for (const Column& column : columns) {
        // The kind is always below kindCount, so decode reads back the same kind from this byte.
        out.append(static_cast<char>(column.kind));
        switch (column.kind) {
        case Kind::Integer:
            appendLittleEndian(out, static_cast<std::uint64_t>(column.integer), 8);
            break;
        case Kind::Real:
            appendLittleEndian(out, std::bit_cast<std::uint64_t>(column.real), 8);
            break;
        case Kind::Text:
        case Kind::Blob: {
            const QByteArray bytes = column.bytes.left(std::numeric_limits<std::uint16_t>::max());
            appendLittleEndian(out, static_cast<std::uint64_t>(bytes.size()), 2);
            out.append(bytes);
            break;
        }
        case Kind::Null:
        case Kind::Absent:
            break;
        }
    }
    return out;
}
