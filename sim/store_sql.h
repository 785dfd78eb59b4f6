// What the store's files share: one prepared statement with its parameters
// bound by position and its result read by column, one transaction that rolls
// back unless it is committed, and the rows' columns the files have in common
// (a signature mark in three columns). The store's own header; nothing
// outside the store includes it.
#pragma once

#include "signature_mark.h"

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim::sql {

/// Runs SQL text that takes no parameters (the store's own constants).
inline void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error("SQLite: " + msg);
    }
}

/// One prepared statement, finalized when it goes; parameters are bound by
/// position, from 1, and every value is bound, never written into the text.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, std::string_view text) {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind_blob(int i, std::string_view bytes) {
        sqlite3_bind_blob64(m_stmt, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, int v) { return bind(i, std::int64_t{v}); }
    Statement& bind(int i, double v) {
        sqlite3_bind_double(m_stmt, i, v);
        return *this;
    }
    Statement& bind_null(int i) {
        sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    /// Runs one step; true while a row is there.
    bool step() {
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(m_db));
    }
    /// Runs the statement to its end.
    void run() {
        while (step()) {
        }
    }
    /// Runs the statement to its end; how many rows it changed.
    int changes() {
        run();
        return sqlite3_changes(m_db);
    }
    std::string text(int col) const {
        const unsigned char* p = sqlite3_column_text(m_stmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }
    std::string blob(int col) const {
        const void* p = sqlite3_column_blob(m_stmt, col);
        return p ? std::string(static_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    double real(int col) const { return sqlite3_column_double(m_stmt, col); }
    bool null(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

  private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

/// One transaction: begun when made, rolled back when it goes uncommitted
/// (a statement in it threw).
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : m_db(db) { exec(db, "BEGIN"); }
    ~Transaction() {
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        exec(m_db, "COMMIT");
        m_done = true;
    }

  private:
    sqlite3* m_db;
    bool m_done = false;
};

/// A mark stored in three columns from `col` on (page, x, y), NULL when none.
inline std::optional<MarkPlace> mark_at(const Statement& s, int col) {
    if (s.null(col))
        return std::nullopt;
    return MarkPlace{static_cast<int>(s.integer(col)), s.real(col + 1), s.real(col + 2)};
}

inline void bind_mark(Statement& s, int first, const std::optional<MarkPlace>& mark) {
    if (!mark) {
        s.bind_null(first).bind_null(first + 1).bind_null(first + 2);
        return;
    }
    s.bind(first, mark->page).bind(first + 1, mark->x).bind(first + 2, mark->y);
}

} // namespace sim::sql
