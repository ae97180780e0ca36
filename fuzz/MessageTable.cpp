/*
 * Turns a FuzzedRow into a Message through a real SQLite table. messageFrom binds each column to
 * one insert statement and runs it, then selects the row back with only the present columns and
 * builds the Message from that statement. RowCleanup then resets the select and deletes the row,
 * so at most one row is ever stored. Select statements are made once for each set of present
 * columns and kept.
 */
#include "MessageTable.h"

#include "Message.h"

#include <string>

namespace {

std::string createTable()
{
    // ROWID is a column that always exists, which the select list falls back on when every other
    // column is absent.
    std::string sql = "CREATE TABLE message (ROWID INTEGER PRIMARY KEY";
    for (const char* name : FuzzedRow::names)
        sql += std::string(", ") + name;
    return sql + ")";
}

std::string insertRow()
{
    std::string columns;
    std::string values;
    for (const char* name : FuzzedRow::names) {
        columns += std::string(columns.empty() ? "" : ", ") + name;
        values += values.empty() ? "?" : ", ?";
    }
    return "INSERT INTO message (" + columns + ") VALUES (" + values + ")";
}

// Null and Absent both bind NULL; an Absent column is told apart only by being left out of the
// select list.
void bind(SQLite::Statement& statement, int index, const FuzzedRow::Column& column)
{
    using Kind = FuzzedRow::Kind;
    switch (column.kind) {
    case Kind::Integer:
        statement.bind(index, static_cast<int64_t>(column.integer));
        return;
    case Kind::Real:
        statement.bind(index, column.real);
        return;
    case Kind::Text:
        statement.bind(index, column.bytes.toStdString());
        return;
    case Kind::Blob:
        statement.bind(index, column.bytes.constData(), static_cast<int>(column.bytes.size()));
        return;
    case Kind::Null:
    case Kind::Absent:
        statement.bind(index);
        return;
    }
}

// Runs CREATE TABLE while members are being initialized, so the insert statement, declared after
// m_db, is prepared against a table that already exists.
SQLite::Database& withMessageTable(SQLite::Database& db)
{
    db.exec(createTable());
    return db;
}

// Leaves the statements ready for the next row whatever the construction did.
class RowCleanup {
public:
    // Holds references to statements owned by MessageTable, which outlives every RowCleanup.
    RowCleanup(SQLite::Statement& select, SQLite::Statement& clear)
        : m_select(select)
        , m_clear(clear)
    {
    }
    ~RowCleanup()
    {
        // Resets the select so it starts over for the next row with these columns; the delete then
        // empties the table, and its own reset lets it run again.
        m_select.reset();
        m_clear.exec();
        m_clear.reset();
    }
    RowCleanup(const RowCleanup&) = delete;
    RowCleanup& operator=(const RowCleanup&) = delete;

private:
    SQLite::Statement& m_select;
    SQLite::Statement& m_clear;
};

} // namespace

MessageTable::MessageTable()
    : m_db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    , m_insert(withMessageTable(m_db), insertRow())
    , m_clear(m_db, "DELETE FROM message")
{
}

MessageTable& MessageTable::shared()
{
    static MessageTable table;
    return table;
}

SQLite::Statement& MessageTable::selectFor(unsigned presentColumns)
{
    // The mask has one bit per column in Index order, so 64 selects are possible. With only guid
    // absent it is 0b111011 = 59, giving "ROWID, text, service, fallback_hash, unix_date,
    // attributedBody".
    std::unique_ptr<SQLite::Statement>& select = m_selects[presentColumns];
    if (!select) {
        // A select list needs at least one column: ROWID stands in when all are absent.
        std::string columns = "ROWID";
        for (int i = 0; i < FuzzedRow::columnCount; ++i) {
            if (presentColumns & (1u << i))
                columns += std::string(", ") + FuzzedRow::names[static_cast<std::size_t>(i)];
        }
        select = std::make_unique<SQLite::Statement>(m_db, "SELECT " + columns + " FROM message");
    }
    return *select;
}

std::shared_ptr<const Message> MessageTable::messageFrom(const FuzzedRow& row)
{
    unsigned presentColumns = 0;
    for (int i = 0; i < FuzzedRow::columnCount; ++i) {
        const FuzzedRow::Column& column = row.columns[static_cast<std::size_t>(i)];
        // SQLite parameters are numbered from 1.
        bind(m_insert, i + 1, column);
        if (column.kind != FuzzedRow::Kind::Absent)
            presentColumns |= 1u << i;
    }
    m_insert.exec();
    // Reset and clearBindings leave the insert with no state carried into the next row.
    m_insert.reset();
    m_insert.clearBindings();

    SQLite::Statement& select = selectFor(presentColumns);
    const RowCleanup cleanup(select, m_clear);
    // A std::logic_error is not a DecodingError, so the row fuzzer does not catch it.
    if (!select.executeStep())
        throw std::logic_error("the inserted row did not come back");
    // The Message is built while the select is still on the row; the cleanup runs only after this
    // expression.
    return std::make_shared<const Message>(select);
}
