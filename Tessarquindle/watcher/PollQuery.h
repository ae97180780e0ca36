#pragma once

#include <QString>
#include <QStringView>

// The poll query of the watcher built from the raw text of the expiration
// option ("15 seconds" … "5 minutes"), which becomes the SQLite date modifier of the window.

// The seven lines of the original query, character for character. Kept for the differential test
// and the benchmark: it returns the rows that the poll must return, but SQLite can only answer it
// by walking the whole `message` table backwards (its window condition is an expression of `date`
// that no index serves), so the watcher does not run it.
QString literalPollQuery(QStringView window);

// What the watcher runs: the original text plus one bound that the `message_idx_date` index can
// serve, and an ordering term that no index claims. Same rows, same order, same limit.
QString pollQuery(QStringView window);
