#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs tq_chatdb_writer (see ChatDatabaseWriter.cpp) as a separate process and talks to it one
// line at a time.
class ChatDatabaseWriterProcess {
public:
    enum class Create { no, wal, rollback };

    // Starts the writer on `path` and waits for its "ready"; false when it didn't come.
    bool start(const QString& path, Create create = Create::no);
    // Starts a process that only holds the WAL index's lock bytes of the database at `path` (its
    // -shm file must exist), and waits for its "locked"; false when it didn't come. Releasing:
    // command("release") answers "released", and the process ends.
    bool holdWalIndexLock(const QString& path);
    ~ChatDatabaseWriterProcess();

    // Sends one command line.
    void send(const QString& command);
    // The next line of the writer's output, waiting at most `timeoutMs`; empty when none came.
    QString nextLine(int timeoutMs = 5000);
    // A line that is already there, without waiting; empty when none.
    QString availableLine();
    // Sends a command and returns the writer's answer line.
    QString command(const QString& command, int timeoutMs = 5000);
    // "quit", then waits for the process to end.
    void quit();

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};
