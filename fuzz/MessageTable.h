#pragma once

#include "FuzzedRow.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <array>
#include <memory>

class Message;

// One in-memory database for the whole fuzzer process, with a table whose columns have no
// declared type, so that every value keeps the storage class it was inserted with. Each row
// is inserted, selected and made into a Message, then deleted again.
class MessageTable {
public:
    MessageTable();

    // The process's one table, made on first use (from LLVMFuzzerInitialize) and kept.
    static MessageTable& shared();

    // The message made from `row` as stored and selected back; a column of kind Absent is left
    // out of the select list. Throws whatever the construction throws.
    std::shared_ptr<const Message> messageFrom(const FuzzedRow& row);

private:
    SQLite::Statement& selectFor(unsigned presentColumns);

    SQLite::Database m_db;
    SQLite::Statement m_insert;
    SQLite::Statement m_clear;
    std::array<std::unique_ptr<SQLite::Statement>, 1u << FuzzedRow::columnCount> m_selects;
};
