#include "store.h"

#include "private_files.h"
#include "store_sql.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

using sql::Statement;

// The words are stored in the tokens table, so changing one leaves rows already written with the
// former text.
const char* token_kind_name(TokenKind kind) {
    switch (kind) {
    case TokenKind::recipient:
        return "recipient";
    case TokenKind::sender:
        return "sender";
    case TokenKind::console:
        return "console";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "recipient";
}

// As with the token kinds, the words end up in stored rows, and a mode outside the enum reads as
// signing.
const char* ceremony_mode_name(CeremonyMode mode) {
    switch (mode) {
    case CeremonyMode::signing:
        return "signing";
    case CeremonyMode::viewing:
        return "viewing";
    case CeremonyMode::sender_console:
        return "sender_console";
    case CeremonyMode::member_console:
        return "member_console";
    }
    return "signing";
}

// Takes no lock, as no other thread can reach the object before it is built.
Store::Store(const std::string& path) {
    // Made private before SQLite opens it; its journal takes the same mode.
    ensure_private_file(path);
    if (sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it is null only when
        // there was no memory for one. The message belongs to that handle, so it is copied before
        // the close.
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + path + ": " + msg);
    }
    // A statement that meets another connection's lock retries for up to 5000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(m_db, 5000);
    // No fsync: this state is a test service's. The documents are files of
    // their own (EnvelopeDocuments); the rows stay small, so changing an
    // envelope costs the same whatever its document's size.
    exec("PRAGMA journal_mode=TRUNCATE");
    // A crash of the process alone loses no committed change, but a power cut can damage the file.
    exec("PRAGMA synchronous=OFF");
    // SQLite leaves foreign keys unenforced unless each connection asks for them. With this on, a
    // parent row has to be inserted before the rows that refer to it.
    exec("PRAGMA foreign_keys=ON");
    exec("CREATE TABLE IF NOT EXISTS accounts(id TEXT PRIMARY KEY, name TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS members(id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE "
         "COLLATE NOCASE, user_name TEXT NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL, "
         "activated INTEGER NOT NULL)");
    // The UNIQUE pair lets a member join an account once, which also keeps the join in drafts_of
    // from listing an envelope twice.
    exec("CREATE TABLE IF NOT EXISTS memberships(id TEXT PRIMARY KEY, member_id TEXT NOT NULL "
         "REFERENCES members(id), account_id TEXT NOT NULL REFERENCES accounts(id), position "
         "INTEGER NOT NULL, UNIQUE(member_id, account_id))");
    exec("CREATE TABLE IF NOT EXISTS envelopes(id TEXT PRIMARY KEY, account_id TEXT NOT NULL, "
         "member_id TEXT NOT NULL, subject TEXT, email_blurb TEXT, signing_location TEXT, "
         "document_name TEXT, status TEXT NOT NULL, created INTEGER, sent "
         "INTEGER, auto_navigation INTEGER, id_stamping INTEGER, authoritative_copy INTEGER, "
         "wet_sign INTEGER)");
    // A recipient's id is unique only within its envelope, so lookups need both columns.
    exec("CREATE TABLE IF NOT EXISTS recipients(envelope_id TEXT NOT NULL REFERENCES "
         "envelopes(id), id INTEGER NOT NULL, user_name TEXT, email TEXT, type TEXT, "
         "routing_order INTEGER, role_name TEXT, status TEXT, PRIMARY KEY(envelope_id, id))");
    exec("CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, kind TEXT NOT NULL, "
         "envelope_id TEXT, member_id TEXT, email TEXT, user_name TEXT, urls TEXT, expires_at "
         "INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)");
    exec("CREATE TABLE IF NOT EXISTS pending_activations(code TEXT PRIMARY KEY, member_id TEXT "
         "NOT NULL REFERENCES members(id), created INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS spent_activations(code TEXT PRIMARY KEY, member_id TEXT "
         "NOT NULL REFERENCES members(id))");
    exec("CREATE TABLE IF NOT EXISTS ceremonies(code TEXT PRIMARY KEY, token TEXT NOT NULL "
         "REFERENCES tokens(token), mode TEXT NOT NULL, ended INTEGER NOT NULL DEFAULT 0)");
    exec("CREATE TABLE IF NOT EXISTS usage_reports(id INTEGER PRIMARY KEY AUTOINCREMENT, email "
         "TEXT, action TEXT, time INTEGER, headers TEXT)");
    exec("CREATE TABLE IF NOT EXISTS custom_fields(envelope_id TEXT NOT NULL REFERENCES "
         "envelopes(id), position INTEGER NOT NULL, name TEXT, show TEXT, required TEXT, value "
         "TEXT, PRIMARY KEY(envelope_id, position))");
    // Columns later versions added; a database of an older one gets them empty.
    add_column("envelopes", "completed", "INTEGER NOT NULL DEFAULT 0");
    // SQLite adds a NOT NULL column only with a non-null default; the 0 reads as "not yet" in rows
    // already there.
    add_column("envelopes", "declined", "INTEGER NOT NULL DEFAULT 0");
    add_column("envelopes", "processing_until_ms", "INTEGER NOT NULL DEFAULT 0");
    add_column("recipients", "delivered", "INTEGER NOT NULL DEFAULT 0");
    add_column("recipients", "signed", "INTEGER NOT NULL DEFAULT 0");
    add_column("recipients", "declined", "INTEGER NOT NULL DEFAULT 0");
    add_column("recipients", "mark_page", "INTEGER");
    add_column("recipients", "mark_x", "REAL");
    add_column("recipients", "mark_y", "REAL");
    add_column("ceremonies", "mark_page", "INTEGER");
    add_column("ceremonies", "mark_x", "REAL");
    add_column("ceremonies", "mark_y", "REAL");
    add_column("envelopes", "voided", "INTEGER NOT NULL DEFAULT 0");
    add_column("envelopes", "void_reason", "TEXT NOT NULL DEFAULT ''");
    add_column("envelopes", "transaction_id", "TEXT NOT NULL DEFAULT ''");
    add_column("recipients", "decline_reason", "TEXT NOT NULL DEFAULT ''");
    add_column("recipients", "reminders", "INTEGER NOT NULL DEFAULT 0");
    // Has to follow the add_column calls: in a database whose envelopes table already existed,
    // transaction_id may have been added just above.
    exec("CREATE INDEX IF NOT EXISTS envelopes_by_transaction ON envelopes(account_id, "
         "transaction_id)");
    // Matches the query of envelopes_sent_by, which filters by member_id and sorts by created.
    exec("CREATE INDEX IF NOT EXISTS envelopes_by_sender ON envelopes(member_id, created)");
    // A recipient's own page is reached by a code; the table keeps its digest.
    exec("CREATE TABLE IF NOT EXISTS recipient_links(code_digest TEXT PRIMARY KEY, envelope_id "
         "TEXT NOT NULL REFERENCES envelopes(id), recipient_id INTEGER NOT NULL)");
    // Older versions kept each envelope's document in its row; such rows are
    // moved out by EnvelopeDocuments and the column then dropped.
    m_rows_hold_documents = has_column("envelopes", "document");
    seed();
}

// Statements on this connection must be finalized by now, since sqlite3_close refuses to close
// while one is left.
Store::~Store() {
    sqlite3_close(m_db);
}

void Store::exec(const char* sql) {
    sql::exec(m_db, sql);
}

bool Store::has_column(const char* table, const char* column) {
    // The names are this file's own constants, never outside input.
    Statement info(m_db, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (info.step())
        if (info.text(1) == column)
            return true;
    return false;
}

// Runs at each start, and ADD COLUMN fails on a column that exists, hence the test first.
void Store::add_column(const char* table, const char* column, const char* declaration) {
    if (!has_column(table, column))
        exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + declaration)
                 .c_str());
}

std::vector<std::string> Store::envelopes_holding_documents() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    // Without the column the SELECT below could not be prepared, so the flag is tested first.
    if (!m_rows_hold_documents)
        return ids;
    Statement s(m_db, "SELECT id FROM envelopes WHERE document IS NOT NULL");
    while (s.step())
        ids.push_back(s.text(0));
    return ids;
}

void Store::copy_held_document(std::string_view envelope_id, std::FILE* out) {
    std::lock_guard lock(m_mutex);
    // The blob interface finds a row by its rowid, not by the text id.
    Statement s(m_db, "SELECT rowid FROM envelopes WHERE id = ? AND document IS NOT NULL");
    s.bind(1, envelope_id);
    const std::string failure = "cannot copy the document of envelope " + std::string(envelope_id);
    if (!m_rows_hold_documents || !s.step())
        throw std::runtime_error(failure + ": the envelope holds none");
    sqlite3_blob* blob = nullptr;
    // The 0 opens the blob read-only. Closing a null blob on the failure path does nothing.
    if (sqlite3_blob_open(m_db, "main", "envelopes", "document", s.integer(0), 0, &blob) !=
        SQLITE_OK) {
        sqlite3_blob_close(blob);
        throw std::runtime_error(failure);
    }
    const int size = sqlite3_blob_bytes(blob);
    // The buffer holds at most 1 MiB (1 << 20): a document of 2,500,000 bytes goes out as
    // 1,048,576, 1,048,576 and 402,848 bytes. An empty document gives an empty buffer and the loop
    // is never entered.
    std::string buf(static_cast<std::size_t>(std::min(size, 1 << 20)), '\0');
    for (int at = 0; at < size;) {
        const int n = std::min(size - at, static_cast<int>(buf.size()));
        // A short write counts as a failure, and `out` may then hold part of the document. The
        // file stays the caller's to flush and close.
        if (sqlite3_blob_read(blob, buf.data(), n, at) != SQLITE_OK ||
            std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out) !=
                static_cast<std::size_t>(n)) {
            sqlite3_blob_close(blob);
            throw std::runtime_error(failure);
        }
        at += n;
    }
    sqlite3_blob_close(blob);
}

// Cannot be undone, so each document must have been copied first. A second call finds the flag
// cleared and returns.
void Store::drop_held_documents() {
    std::lock_guard lock(m_mutex);
    if (!m_rows_hold_documents)
        return;
    exec("ALTER TABLE envelopes DROP COLUMN document");
    // Cleared before VACUUM, so the flag is right even if that step throws.
    m_rows_hold_documents = false;
    // The documents' pages go back to the file system.
    exec("VACUUM");
}

} // namespace sim
