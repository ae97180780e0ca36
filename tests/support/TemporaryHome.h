#pragma once

#include <QString>
#include <QTemporaryDir>

// A throwaway folder standing for a user's home and config folder, removed afterwards.
class TemporaryHome {
public:
    TemporaryHome();

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }
    // Writes bytes to a file below the home, creating its folders.
    void write(const QString& relative, const QByteArray& bytes) const;
    QByteArray read(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};
