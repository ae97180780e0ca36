#pragma once

#include <QString>

#include <string>

// Called once per fuzzer process from LLVMFuzzerInitialize, before libFuzzer sets up its output:
// makes the one QCoreApplication (queued calls and Qt's text handling want one; nothing here
// needs a display) and keeps a copy of standard error for failed checks, which stays open when
// libFuzzer's -close_fd_mask silences the code under test.
void initializeFuzzer();

// Writes the failed check and aborts, which libFuzzer reports as a crash with the input saved.
[[noreturn]] void fuzzCheckFailed(const char* file, int line, const char* condition,
                                  const std::string& detail);

inline std::string fuzzQuoted(const QString& text)
{
    return '"' + text.toStdString() + '"';
}

// A property that must hold for every input; unlike assert it is never compiled out.
#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzzCheckFailed(__FILE__, __LINE__, #condition, (detail));                             \
    } while (false)
