/*
 * Drives the tq_chatdb_writer child through its line protocol: start or holdWalIndexLock launches
 * it and waits for its first line, send and command write one UTF-8 line each, and nextLine or
 * availableLine read back one trimmed answer line. Answers are consumed strictly in the order the
 * child prints them, so a caller must read every reply before expecting the next one.
 */
#include "ChatDatabaseWriterProcess.h"

#include <QDeadlineTimer>

bool ChatDatabaseWriterProcess::start(const QString& path, Create create)
{
    QStringList arguments{path};
    // With Create::no neither branch adds arguments, so the writer opens an existing file instead
    // of creating one.
    if (create == Create::wal)
        arguments << QStringLiteral("--create") << QStringLiteral("wal");
    if (create == Create::rollback)
        arguments << QStringLiteral("--create") << QStringLiteral("rollback");
    // Only standard output carries the protocol; the child's standard error goes straight to this
    // process's standard error.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TQ_CHATDB_WRITER), arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    return nextLine() == QStringLiteral("ready");
}

bool ChatDatabaseWriterProcess::holdWalIndexLock(const QString& path)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TQ_CHATDB_WRITER),
                    {path, QStringLiteral("--hold-wal-index-lock")});
    if (!m_process.waitForStarted(5000))
        return false;
    return nextLine() == QStringLiteral("locked");
}

ChatDatabaseWriterProcess::~ChatDatabaseWriterProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // end of input: the writer exits
        // If the child has not exited within five seconds it is killed and waited for once more.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

void ChatDatabaseWriterProcess::send(const QString& command)
{
    m_process.write(command.toUtf8() + '\n');
    m_process.waitForBytesWritten(5000);
}

QString ChatDatabaseWriterProcess::availableLine()
{
    // A zero timeout only takes in output already waiting in the pipe, so this does not wait.
    if (!m_process.canReadLine())
        m_process.waitForReadyRead(0);
    if (!m_process.canReadLine())
        return {};
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

QString ChatDatabaseWriterProcess::nextLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Loops because one ready-read may deliver only part of a line.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        // Waits for the time left, but at least 1 ms: with 3 ms left it waits 3 ms, and at 0 it
        // waits 1 ms so the next round sees the expired deadline and returns empty.
        m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

QString ChatDatabaseWriterProcess::command(const QString& command, int timeoutMs)
{
    send(command);
    return nextLine(timeoutMs);
}

void ChatDatabaseWriterProcess::quit()
{
    // The "bye" answer is read and dropped before waiting for the exit.
    command(QStringLiteral("quit"));
    m_process.waitForFinished(5000);
}
