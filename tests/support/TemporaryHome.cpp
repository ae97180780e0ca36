/*
 * Writes files below the temporary home, creating missing folders first, and reads them back; a
 * write that cannot open its file fails the test.
 */
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TemporaryHome::TemporaryHome()
{
    EXPECT_TRUE(m_dir.isValid());
}

void TemporaryHome::write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray TemporaryHome::read(const QString& relative) const
{
    QFile file(filePath(relative));
    // A missing or unreadable file reads as empty bytes, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
