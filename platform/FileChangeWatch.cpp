#include "FileChangeWatch.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileChangeWatch::FileChangeWatch(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FileChangeWatch::look);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileChangeWatch::look);
    follow();
    m_last = stamp();
}

bool FileChangeWatch::isWatching() const
{
    return !m_watcher.directories().isEmpty();
}

FileChangeWatch::Stamp FileChangeWatch::stamp() const
{
    // Through a link to the file it names (settings kept elsewhere and linked in), else the
    // link itself (one that leads nowhere is still something in the file's place).
    const QByteArray path = QFile::encodeName(m_filePath);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 && ::lstat(path.constData(), &info) != 0)
        return {};
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true,
            quint64(info.st_dev),
            quint64(info.st_ino),
            quint32(info.st_mode),
            qint64(info.st_size),
            ns(info.st_mtim),
            ns(info.st_ctim)};
}

// Watches what exists now of the file and the nearest folder on its way that exists (its own,
// unless that is yet to be made). A watch on a removed or replaced file ends with it, so this
// runs again after every event.
void FileChangeWatch::follow()
{
    QStringList wanted;
    // One we may not read can't be watched itself (inotify asks for read permission); the
    // folder's watch still hears when its mode changes.
    if (::faccessat(AT_FDCWD, QFile::encodeName(m_filePath).constData(), R_OK, AT_EACCESS) == 0)
        wanted << m_filePath;
    QString folder = QFileInfo(m_filePath).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QFileInfo(folder).absolutePath())
        folder = QFileInfo(folder).absolutePath();
    wanted << folder;

    const QStringList watched = m_watcher.files() + m_watcher.directories();
    const auto notIn = [](const QStringList& paths, const QStringList& others) {
        QStringList result;
        std::copy_if(paths.begin(), paths.end(), std::back_inserter(result),
                     [&others](const QString& path) { return !others.contains(path); });
        return result;
    };
    if (const QStringList gone = notIn(watched, wanted); !gone.isEmpty())
        m_watcher.removePaths(gone);
    if (const QStringList added = notIn(wanted, watched); !added.isEmpty())
        m_watcher.addPaths(added);
}

void FileChangeWatch::look()
{
    follow();
    const Stamp now = stamp();
    if (now == m_last)
        return;
    m_last = now;
    emit changed();
}
