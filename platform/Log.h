#pragma once

#include <QStringView>

// Writes one diagnostic line to standard output and flushes it, so that a line is never
// lost or interleaved when the process is killed or its output is a pipe.
void logLine(QStringView line);
