#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <variant>

class FileChangeWatch;

// The application's key-value store of preferences and folder grants: one typed file.
// Keys are kept verbatim (grant keys hold "file:///…"), every value keeps its kind, reading
// never writes, and every write replaces the file atomically with one only its owner can read
// (0600, in a folder created 0700). A file whose content cannot be parsed is moved aside, never
// overwritten, and the store starts empty; one that cannot be opened (no permission, not a
// regular file) stays where it is, untouched: the store reads as empty and keeps its writes in
// memory only. An entry that cannot be read reads as absent and stays in the file as it is until
// its key is written or removed. A change another process makes to the file is learnt from a
// watch on it (the event loop brings it), not by looking at the file at each read; a write
// looks, so that it never writes back what another process has replaced meanwhile. Without an
// application object (nothing to bring the news) every read looks at the file.
class UserDefaults {
public:
    using Value = std::variant<bool, qint64, double, QString, QByteArray>;

    // The store of the running user: $XDG_CONFIG_HOME/Tessarquindle/defaults.json.
    static UserDefaults& standard();

    explicit UserDefaults(QString filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::optional<Value> value(const QString& key) const;
    void setValue(const QString& key, const Value& value);
    void removeValue(const QString& key);

    const QString& filePath() const { return m_filePath; }

    static QString defaultFilePath();

private:
    // What tells that the file was replaced or changed under us (every save replaces it).
    struct FileStamp {
        bool exists = false;
        qint64 size = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0; // a new mode, say, that makes it readable again
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QString& path);

    void watch() const;
    void load() const;
    // Before a write: what was read is dropped if the file changed since.
    void loadForWrite() const;
    void save() const;

    QString m_filePath;
    mutable QHash<QString, Value> m_values;
    // Entries of the file that no Value can hold (a kind we do not know, a damaged entry):
    // read as absent, yet written back as they stood, so a write of another key loses nothing.
    mutable QJsonObject m_unreadable;
    mutable bool m_loaded = false;
    // Owned by the application object (it must go before the event loop does); gone with it.
    mutable QPointer<FileChangeWatch> m_watch;
    mutable bool m_watchTried = false;
    mutable FileStamp m_stamp;
    // Set when the file could not be opened, or could not be parsed nor moved aside: writing
    // would destroy it.
    mutable bool m_saveBlocked = false;
};
