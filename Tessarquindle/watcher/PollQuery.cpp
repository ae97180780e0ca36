#include "PollQuery.h"

#include <QStringList>

namespace {

QString windowStart(QStringView window)
{
    return QStringLiteral("unixepoch('now', '-%1')").arg(window);
}

// Lines 1 to 5 of the literal text; line 5 ends with the window's start.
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

// Why not the literal text: a poll must read only the rows of its window (that is its
// whole point), but the literal text makes SQLite walk the rowid B-tree backwards and test every
// row until it has 100 matches, which in the steady state (a handful of SMS in the window) is the
// whole table: about 0.24 s of CPU every 2 s on a 1M-message database, against 5 us for this
// query (bench/README.md).
//
// The added bound. With U = unixepoch('now', '-<window>') and `date` in integer nanoseconds since
// 2001, SQLite's integer division truncates toward zero, so for date >= 0
//     (date / 1000000000) + 978307200 > U   <=>   date >= (U - 978307199) * 1000000000
// and for date < 0 the left side is at most 978307200, below any U after 2001, as is the right.
// The same holds for every other value the column can hold: NULL satisfies neither; a REAL that
// is not a whole number can only be below 2^53 ns (104 days after 2001; above that every double is
// whole and the column's INTEGER affinity stores it as an integer), far outside any window on both
// sides; text and blobs sort above every number, so the bound lets them through and the literal
// condition, which stays, decides. So the rows are exactly the literal query's. Both conditions
// name the same unixepoch('now', …), so both see one 'now': SQLite evaluates each such constant
// expression once per run of the statement (OP_Once), both within its first sqlite3_step (the
// sorter reads every row before the first is returned), and 'now' is fixed within one sqlite3_step.
//
// The ordering. ROWID is unique, so `+ROWID desc` orders exactly as `ROWID desc`; the unary plus
// makes it an expression that neither the rowid B-tree nor an index can deliver, so the planner no
// longer prefers the backwards rowid walk and searches message_idx_date (date>?), then sorts the
// window's rows (a top-100 sorter). The plan is checked by a test (EXPLAIN QUERY PLAN).
QString pollQuery(QStringView window)
{
    QStringList lines = selectionAndWindow(window);
    lines << QStringLiteral("  AND message.date >= (") + windowStart(window)
                 + QStringLiteral(" - 978307199) * 1000000000")
          << QStringLiteral("  order by +ROWID desc") << QStringLiteral("  limit 100");
    return lines.join(u'\n');
}
