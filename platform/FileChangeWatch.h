#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// Tells when a file may have been changed by anyone, another process included: created,
// replaced (written elsewhere and renamed over it, as atomic saves do), edited in place, given
// another mode, or removed. It watches the file and its folder (while that is missing, the
// nearest folder above it that exists) and follows them as they come and go; `changed` comes
// through the event loop of its thread, only when what the file system says of the file
// differs from the last time (so the folders' other entries stay unheard).
class FileChangeWatch final : public QObject {
    Q_OBJECT

public:
    explicit FileChangeWatch(QString filePath, QObject* parent = nullptr);

    // False when nothing could be watched (the system is out of watches): then no change is
    // ever reported.
    bool isWatching() const;

signals:
    void changed();

private:
    struct Stamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        quint32 mode = 0;
        qint64 size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;
    void follow();
    void look();

    QString m_filePath;
    QFileSystemWatcher m_watcher;
    Stamp m_last;
};
