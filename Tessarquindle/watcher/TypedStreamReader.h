#pragma once

#include <QByteArrayView>
#include <QString>

// Reads the plain string out of a message body: an NSAttributedString or
// NSMutableAttributedString archived by NSArchiver in the legacy "typedstream" format
// (see the typedstream format note). Every read is bounds-checked; whatever the bytes, the
// reader never reads outside them, never recurses without bound, and its work is bounded by a
// multiple of the input's size.
class TypedStreamReader {
public:
    class Result {
    public:
        enum class Kind {
            None,    // no archive, no object, or an object that is not an attributed string
            Text,    // the plain string of the archived attributed string
            Damaged, // an archive that cannot be read to the end of its top-level object
        };

        static Result none() { return Result(Kind::None, {}); }
        static Result text(QString text) { return Result(Kind::Text, std::move(text)); }
        static Result damaged(QString description)
        {
            return Result(Kind::Damaged, std::move(description));
        }

        Kind kind() const { return m_kind; }
        bool isNone() const { return m_kind == Kind::None; }
        bool isText() const { return m_kind == Kind::Text; }
        bool isDamaged() const { return m_kind == Kind::Damaged; }
        // The plain string when isText(), otherwise empty.
        QString text() const { return isText() ? m_value : QString(); }
        // What is wrong with the archive when isDamaged(), otherwise empty. Never quotes the
        // archive's contents, so it can be written to a log line.
        QString errorDescription() const { return isDamaged() ? m_value : QString(); }

    private:
        Result(Kind kind, QString value)
            : m_kind(kind)
            , m_value(std::move(value))
        {
        }

        Kind m_kind;
        QString m_value;
    };

    // How deeply objects and type encodings may nest before the archive counts as damaged.
    // Real message bodies nest a handful of levels (root, dictionary, number, ...).
    static constexpr int maxDepth = 100;

    // Invalid UTF-8 in the characters is replaced with U+FFFD rather than rejected.
    static Result readAttributedString(QByteArrayView bytes);
};
