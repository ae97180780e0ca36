#pragma once

#include <QStringList>

// Captures what the process writes to standard output from construction until lines() is
// first called (the system's diagnostic lines go there).
class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    const QStringList& lines();

private:
    bool m_capturing = true;
    QStringList m_lines;
};
