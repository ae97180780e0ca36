/*
 * Passes each line from the views to the global logLine, unchanged.
 */
#include "DiagnosticLog.h"

#include "Log.h"

void DiagnosticLog::logLine(const QString& line) const
{
    ::logLine(line);
}
