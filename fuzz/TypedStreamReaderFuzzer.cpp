// Archived message bodies straight from the database: any bytes at all.
#include "ArchiveChecks.h"
#include "FuzzEnvironment.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initializeFuzzer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readArchiveChecked(QByteArrayView(data, static_cast<qsizetype>(size)));
    return 0;
}
