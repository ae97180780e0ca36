/*
 * Redirects file descriptor 1 to a temporary file for the object's lifetime. lines and takeNew
 * read that file back, and destruction restores the descriptor and replays the captured bytes to
 * the real standard output.
 */
#include "LogCapture.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

LogCapture::LogCapture()
{
    // If the file cannot be opened, standard output stays untouched and m_savedStdout stays -1,
    // which the destructor checks.
    if (!m_file.open())
        return;
    // Flushing first sends output buffered earlier to the real standard output rather than into
    // the file.
    std::fflush(stdout);
    m_savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(m_file.handle(), STDOUT_FILENO);
}

LogCapture::~LogCapture()
{
    if (m_savedStdout < 0)
        return;
    std::fflush(stdout);
    ::dup2(m_savedStdout, STDOUT_FILENO);
    ::close(m_savedStdout);
    QFile captured(m_file.fileName());
    if (captured.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = captured.readAll();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    }
}

QStringList LogCapture::lines()
{
    std::fflush(stdout);
    QFile captured(m_file.fileName());
    if (!captured.open(QIODevice::ReadOnly))
        return {};
    QStringList result = QString::fromUtf8(captured.readAll()).split(u'\n');
    // A trailing newline leaves an empty last element, which is dropped: "a\nb\n" gives ["a","b"].
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QStringList LogCapture::takeNew()
{
    const QStringList all = lines();
    // m_taken is the count already returned; mid past the end gives an empty list.
    const QStringList fresh = all.mid(m_taken);
    m_taken = static_cast<int>(all.size());
    return fresh;
}
