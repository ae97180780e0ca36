#include "PollQuery.h"

#include <QStringList>

namespace {

QString windowStart(QStringView window)
{
    return QStringLiteral("unixepoch('now', '-%1')").arg(window);
}

// Lines 1 to 5 of the spec's text; line 5 ends with the window's start.
QStringList selectionAndWindow(QStringView window)
{
    return {
        QStringLiteral(
            "  select text, service, guid, fallback_hash, (date / 1000000000) + 978307200 "
            "as unix_date, HEX(attributedBody) as attributedBody"),
        QStringLiteral("  from message"),
        QStringLiteral("  WHERE service = 'SMS'"),
        QStringLiteral("  AND is_from_me = 0"),
        QStringLiteral("  AND ((message.date / 1000000000) + 978307200) > ") + windowStart(window),
    };
}

} // namespace

QString literalPollQuery(QStringView window)
{
    QStringList lines = selectionAndWindow(window);
    lines << QStringLiteral("  order by ROWID desc") << QStringLiteral("  limit 100");
    return lines.join(u'\n');
}

// Why not the literal text: a poll must read only the rows of its window (spec Part 1.102,
// performance), but the literal text makes SQLite walk the rowid B-tree backwards and test every
// row until it has 100 matches, which in the steady state (a handful of SMS in the window) is the
// whole table: about 0.23 s of CPU every 2 s on a 1M-message database, against 5 us for this
// query (bench/README.md).
//
// The added bound. With U = unixepoch('now', '-<window>') and `date` in integer nanoseconds since
// 2001, SQLite's integer division truncates toward zero, so for date >= 0
//     (date / 1000000000) + 978307200 > U   <=>   date >= (U - 978307199) * 1000000000
// and for date < 0 the left side is at most 978307200, below any U after 2001, as is the right.
// The bound written here, date > (U - 978307200) * 1000000000, is one second wider than that: it
// is implied by the spec's condition for every value the column can hold (integer, real, text,
// blob: text and blobs sort above every number, NULL satisfies neither), so the spec's condition,
// which stays, keeps deciding and the rows are exactly the spec's; the extra second costs at most
// a few index entries. Both conditions name the same unixepoch('now', …): SQLite evaluates such
// constant expressions once per statement run, and 'now' is fixed within a sqlite3_step call.
//
// The ordering. ROWID is unique, so `+ROWID desc` orders exactly as `ROWID desc`; the unary plus
// makes it an expression that neither the rowid B-tree nor an index can deliver, so the planner no
// longer prefers the backwards rowid walk and searches message_idx_date (date>?), then sorts the
// window's rows (a top-100 sorter). The plan is checked by a test (EXPLAIN QUERY PLAN).
QString pollQuery(QStringView window)
{
    QStringList lines = selectionAndWindow(window);
    lines << QStringLiteral("  AND message.date > (") + windowStart(window)
                 + QStringLiteral(" - 978307200) * 1000000000")
          << QStringLiteral("  order by +ROWID desc") << QStringLiteral("  limit 100");
    return lines.join(u'\n');
}
