#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

// The application's key-value store of preferences and folder grants: one typed file.
// Keys are kept verbatim (grant keys hold "file:///…"), every value keeps its kind, reading
// never writes, and every write replaces the file atomically. A file that cannot be read back
// is moved aside, never overwritten, and the store starts empty; an entry that cannot be read
// reads as absent and stays in the file as it is until its key is written or removed.
class UserDefaults {
public:
    using Value = std::variant<bool, qint64, double, QString, QByteArray>;

    // The store of the running user: $XDG_CONFIG_HOME/Tessarquindle/defaults.json.
    static UserDefaults& standard();

    explicit UserDefaults(QString filePath);

    std::optional<Value> value(const QString& key) const;
    void setValue(const QString& key, const Value& value);
    void removeValue(const QString& key);

    const QString& filePath() const { return m_filePath; }

    static QString defaultFilePath();

private:
    void load() const;
    void save() const;

    QString m_filePath;
    mutable QHash<QString, Value> m_values;
    // Entries of the file that no Value can hold (a kind we do not know, a damaged entry):
    // read as absent, yet written back as they stood, so a write of another key loses nothing.
    mutable QJsonObject m_unreadable;
    mutable bool m_loaded = false;
    // Set when an unreadable file could not be moved aside: writing would destroy it.
    mutable bool m_saveBlocked = false;
};
