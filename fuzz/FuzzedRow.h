#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

// A row of the columns that a Message reads, each with a storage class and value chosen by the
// fuzzer, and the byte layout that carries it in a fuzzer input. The seed generator writes the
// same layout, so real-looking rows start the corpus.
//
// Layout, column by column in the order of `FuzzedRow::names`: one kind byte (its value modulo 6
// is the Kind), then for Integer and Real 8 little-endian bytes, for Text and Blob a 2-byte
// little-endian length and that many bytes. Whatever is cut off reads as zero bytes, a length
// past the end as the bytes that are left, and a column after the end of the input as NULL.
struct FuzzedRow {
    enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob, Absent };
    static constexpr int kindCount = 6;

    struct Column {
        Kind kind = Kind::Null;
        std::int64_t integer = 0;
        double real = 0;
        QByteArray bytes; // Text and Blob

        static Column null() { return {}; }
        static Column absent() { return of(Kind::Absent); }
        static Column ofInteger(std::int64_t value)
        {
            Column column = of(Kind::Integer);
            column.integer = value;
            return column;
        }
        static Column ofReal(double value)
        {
            Column column = of(Kind::Real);
            column.real = value;
            return column;
        }
        static Column ofText(QByteArray text) { return of(Kind::Text, std::move(text)); }
        static Column ofBlob(QByteArray blob) { return of(Kind::Blob, std::move(blob)); }

    private:
        static Column of(Kind kind, QByteArray bytes = {})
        {
            Column column;
            column.kind = kind;
            column.bytes = std::move(bytes);
            return column;
        }
    };

    enum Index { text, service, guid, fallback_hash, unix_date, attributedBody, columnCount };
    static constexpr std::array<const char*, columnCount> names = {
        "text", "service", "guid", "fallback_hash", "unix_date", "attributedBody"};

    std::array<Column, columnCount> columns;

    // What the poll reads for a received SMS with an empty text, as a base to vary.
    static FuzzedRow typical();

    static FuzzedRow decode(QByteArrayView input);
    QByteArray encode() const;
};
