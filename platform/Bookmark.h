#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// A remembered file-system item, the stand-in for a security-scoped bookmark: the item's path,
// whether it was given as a folder, and the identity (device and inode) of what stood there.
// It travels as bytes so the grant store can keep it.
class Bookmark {
public:
    struct Resolution {
        // A folder bookmark resolves to a folder URL (ending in "/"), so that whoever opens it
        // knows to open a folder even when something else stands at the path by now.
        QUrl url;
        // The item at the path is no longer the one that was remembered (it was replaced).
        bool isStale = false;
    };

    // Remembers the item at a local file URL; none when the URL is not a local file or nothing
    // exists at its path. A URL ending in "/" is remembered as a folder.
    static std::optional<Bookmark> make(const QUrl& url);
    // Reads bytes written by data(); none for anything else, damaged bytes included.
    static std::optional<Bookmark> fromData(const QByteArray& data);

    QByteArray data() const;
    // Resolves only while the path exists; none otherwise.
    std::optional<Resolution> resolve() const;

    const QString& path() const { return m_path; }
    bool isFolder() const { return m_isFolder; }

private:
    Bookmark() = default;

    QString m_path;
    bool m_isFolder = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};
