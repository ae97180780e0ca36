/*
 * Registers a copy of the default SQLite VFS whose time callbacks return a pinned Unix time after
 * pin and forward to the default VFS otherwise. The state is atomic, so a test can pin or unpin
 * while connections read the clock.
 */
#include "PinnedClockVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace {

// Julian day of 1970-01-01 00:00 UTC, in milliseconds (SQLite's own constant).
constexpr sqlite3_int64 unixEpochJulianMs = 210866760000000LL;

std::atomic<qint64> pinnedUnixMs{0};
std::atomic<bool> pinned{false};
sqlite3_vfs vfs;
sqlite3_vfs* realVfs = nullptr;

int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* julianMs)
{
    // realVfs is set by registerVfs, which must run before any connection uses this VFS.
    if (!pinned)
        return realVfs->xCurrentTimeInt64(realVfs, julianMs);
    *julianMs = unixEpochJulianMs + pinnedUnixMs;
    return SQLITE_OK;
}

int currentTime(sqlite3_vfs* self, double* julianDays)
{
    sqlite3_int64 ms = 0;
    const int rc = currentTimeInt64(self, &ms);
    *julianDays = static_cast<double>(ms) / 86400000.0;
    return rc;
}

} // namespace

void PinnedClockVfs::registerVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        realVfs = sqlite3_vfs_find(nullptr);
        vfs = *realVfs;
        vfs.zName = name;
        vfs.pNext = nullptr;
        vfs.xCurrentTime = currentTime;
        // xCurrentTimeInt64 exists only from VFS version 2; older structures keep just
        // xCurrentTime.
        if (vfs.iVersion >= 2)
            vfs.xCurrentTimeInt64 = currentTimeInt64;
        // The second argument 0 leaves the real VFS as the default, so only connections naming
        // this one see the pinned clock.
        sqlite3_vfs_register(&vfs, 0);
    });
}

void PinnedClockVfs::pin(qint64 unixMs)
{
    pinnedUnixMs = unixMs;
    pinned = true;
}

void PinnedClockVfs::unpin()
{
    pinned = false;
}
