#pragma once

#include <QString>

// A synthetic Messages database for the benchmarks: the real macOS 15 `message` table with all
// its indexes (tests/fixtures/chatdb-message-schema.sql) and `count` messages in a realistic mix:
// mostly iMessage, some SMS and RCS, about 40% sent by the user, a tenth with text NULL (body only
// in attributedBody), archived bodies of realistic size, dates spread over six years in ROWID
// order with the newest an hour before generation. Left in WAL mode.
//
// Generates into `path` (through a temporary file renamed at the end, so an interrupted run
// leaves nothing that looks finished) unless a finished file is already there; returns `path`.
QString ensureSyntheticChatDatabase(const QString& path, long long count);

// Generates unconditionally (replacing `path`).
void generateSyntheticChatDatabase(const QString& path, long long count, unsigned seed = 2001);
