#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// Writes legacy typedstream archives (NSArchiver, little-endian, version 4) the way the
// Messages database stores message bodies. It keeps the shared-string and object tables, so a
// group type or class written a second time becomes a reference, as NSArchiver writes it.
//
// Low level: the caller writes groups and their values in order, e.g.
//     TypedStreamBuilder b;
//     b.group("@").beginObject({{"NSString", 1}, {"NSObject", 0}});
//     b.group("+").unsharedString("hi").endObject();
//     QByteArray archive = b.bytes();
class TypedStreamBuilder {
public:
    struct ClassInfo {
        QByteArray name;
        int version = 0;
    };

    TypedStreamBuilder(); // writes the header

    // A group's type encoding as a shared string.
    TypedStreamBuilder& group(const QByteArray& encoding);
    // A new object (takes the next object number) with its class chain, subclass first, down
    // to the root class. The chain is cut at the first class already written, by reference.
    TypedStreamBuilder& beginObject(const QList<ClassInfo>& chain);
    TypedStreamBuilder& endObject();
    TypedStreamBuilder& nil();
    // A reference to entry `index` of the object table.
    TypedStreamBuilder& objectReference(int index);
    // A signed integer, in the shortest of the 1-, 2-, 4- or 8-byte forms.
    TypedStreamBuilder& integer(std::int64_t value);
    // Length in bytes, then the bytes (the "+" type, where NSString keeps its characters).
    TypedStreamBuilder& unsharedString(const QByteArray& bytes);
    // A C string (the "*" type), e.g. an NSNumber's objCType.
    TypedStreamBuilder& cString(const QByteArray& text);
    TypedStreamBuilder& raw(const QByteArray& bytes);

    const QByteArray& bytes() const { return m_bytes; }
    // Number of entries in the object table so far (objects, classes and C strings).
    int objectCount() const { return m_objectCount; }

private:
    void sharedString(const QByteArray& text);
    void reference(int index);

    QByteArray m_bytes;
    QList<QByteArray> m_shared;
    QList<QByteArray> m_classes; // class names
    QList<int> m_classNumbers;   // their object numbers
    int m_objectCount = 0;
};

struct AttributedStringArchiveOptions {
    // NSMutableAttributedString root, otherwise NSAttributedString.
    bool mutableRoot = true;
    // NSMutableString for the characters, otherwise NSString.
    bool mutableString = true;
    // 0: no attribute runs. 1: one run over the whole text whose dictionary maps
    // "__kIMMessagePartAttributeName" to NSNumber 0. 2 or more: the text split into that many
    // runs; the first brings the dictionary, the others refer to it by number.
    int attributeRuns = 1;
};

// An archived attributed string holding `text`, laid out like a Messages attributedBody.
QByteArray archivedAttributedString(const QString& text,
                                    const AttributedStringArchiveOptions& options = {});

// The 233-byte sample "AttributedBodyTextOnly" (text "Noter test"), byte for byte as the
// format note lists it.
QByteArray attributedBodyTextOnlySample();
