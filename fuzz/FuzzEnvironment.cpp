/*
 * Sets up each fuzzer process and reports failed checks: initialization stores a duplicate of
 * standard error, and fuzzCheckFailed writes its report there before aborting.
 */
#include "FuzzEnvironment.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

int reportFd = STDERR_FILENO;

} // namespace

void initializeFuzzer()
{
    // These are static because QCoreApplication needs argc and argv to stay valid for as long as
    // it lives.
    static int argc = 1;
    static char name[] = "tq_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    // If dup fails, reports keep going to the original standard error descriptor.
    const int copy = dup(STDERR_FILENO);
    if (copy >= 0)
        reportFd = copy;
}

void fuzzCheckFailed(const char* file, int line, const char* condition, const std::string& detail)
{
    const std::string message = std::string("\nFUZZ CHECK FAILED at ") + file + ":"
                                + std::to_string(line) + ": " + condition + "\n  " + detail + "\n";
    // write() rather than stdio: the process is about to abort.
    [[maybe_unused]] const ssize_t written = write(reportFd, message.data(), message.size());
    std::abort();
}
