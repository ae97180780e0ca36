#pragma once

#include <QtGlobal>

// An SQLite VFS named "tq-pinned-clock": the default VFS with its clock replaced, so that
// 'now' in SQL is whatever the test says. Open a connection with this VFS name to use it; other
// connections keep the real clock.
namespace PinnedClockVfs {

inline constexpr const char* name = "tq-pinned-clock";

// Registers the VFS (once per process).
void registerVfs();
// Pins 'now' to this Unix time in milliseconds; SQLite's clock has millisecond resolution.
void pin(qint64 unixMs);
// Back to the real clock.
void unpin();

} // namespace PinnedClockVfs
