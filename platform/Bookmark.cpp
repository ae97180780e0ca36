/*
 * Remembers a local file-system item as its cleaned path, whether it counts as a folder, and the
 * device and inode that stat reports for it. `make` builds one from a URL, and `fromData` builds
 * one from the compact JSON that `data` writes. That JSON carries a format version and keeps the
 * two numbers as text. `resolve` stats the path again and returns a URL, with a trailing "/" for a
 * folder. It also flags the item as stale when the device or inode found now differ from the
 * stored ones.
 */
#include "Bookmark.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

namespace {

// Written under the "bookmark" key; `fromData` rejects any other value, and a missing key reads as
// 0.
constexpr int formatVersion = 1;

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    bool isFolder = false;
};

// stat follows symbolic links, so the identity is that of the link's target; none when stat fails,
// for instance when nothing exists at the path.
std::optional<Identity> identityAt(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Identity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                    S_ISDIR(info.st_mode)};
}

// A value that is not a string of digits yields none. Text keeps values such as
// 18446744073709551615, far above the 2^53 a double holds exactly.
std::optional<quint64> number(const QJsonValue& value)
{
    // Kept as text: JSON numbers are doubles and would round large inode numbers.
    bool ok = false;
    const quint64 n = value.toString().toULongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

} // namespace

std::optional<Bookmark> Bookmark::make(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString local = url.toLocalFile();
    if (!QDir::isAbsolutePath(local))
        return std::nullopt;
    // Without the folder URL's trailing "/", which would make stat refuse anything but a
    // folder: a folder grant that meets something else at its path is still remembered as a
    // folder grant, and fails when it is opened as one.
    const QString path = QDir::cleanPath(local);
    const auto identity = identityAt(path);
    if (!identity)
        return std::nullopt;
    Bookmark bookmark;
    bookmark.m_path = path;
    bookmark.m_isFolder = identity->isFolder || url.path().endsWith(u'/');
    bookmark.m_device = identity->device;
    bookmark.m_inode = identity->inode;
    return bookmark;
}

std::optional<Bookmark> Bookmark::fromData(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(u"bookmark").toInt() != formatVersion)
        return std::nullopt;
    const QJsonValue path = object.value(u"path");
    const QJsonValue folder = object.value(u"folder");
    const auto device = number(object.value(u"device"));
    const auto inode = number(object.value(u"inode"));
    // The path must be absolute, and both numbers must parse; any missing or mistyped field
    // rejects the whole record.
    if (!path.isString() || !QDir::isAbsolutePath(path.toString()) || !folder.isBool() || !device
        || !inode)
        return std::nullopt;
    Bookmark bookmark;
    // Cleaned as `make` cleans it, so "/a//b/" is stored as "/a/b".
    bookmark.m_path = QDir::cleanPath(path.toString());
    bookmark.m_isFolder = folder.toBool();
    bookmark.m_device = *device;
    bookmark.m_inode = *inode;
    return bookmark;
}

QByteArray Bookmark::data() const
{
    const QJsonObject object{
        {"bookmark", formatVersion},
        {"path", m_path},
        {"folder", m_isFolder},
        {"device", QString::number(m_device)},
        {"inode", QString::number(m_inode)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Bookmark::Resolution> Bookmark::resolve() const
{
    // A replaced item still resolves, only marked stale; only an empty path gives none.
    const auto identity = identityAt(m_path);
    if (!identity)
        return std::nullopt;
    QString path = m_path;
    // cleanPath leaves "/" as it is, so the root is not given a second slash.
    if (m_isFolder && !path.endsWith(u'/'))
        path += u'/';
    // Saving by renaming a new file over the old one gives a new inode, so such a save reads as
    // stale.
    return Resolution{QUrl::fromLocalFile(path),
                      identity->device != m_device || identity->inode != m_inode};
}
