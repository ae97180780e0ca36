#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// Captures what the process writes to standard output (where logLine() writes the watcher's
// diagnostic lines) from construction to destruction. At the end everything captured is passed on
// to the real standard output, so nothing a failing test printed is lost.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line written so far, in order.
    QStringList lines();
    // The lines written since the previous call of takeNew().
    QStringList takeNew();

private:
    QTemporaryFile m_file;
    int m_savedStdout = -1;
    int m_taken = 0;
};
