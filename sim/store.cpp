#include "store.h"

#include "private_files.h"
#include "util.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <stdexcept>

namespace sim {
namespace {

/// One prepared statement; parameters are bound by position, from 1.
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
        // The document is bound without a copy; the caller keeps it alive
        // until the statement has run.
        sqlite3_bind_blob64(m_stmt, i, bytes.data(), bytes.size(), SQLITE_STATIC);
        return *this;
    }
    Statement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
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
    void run() {
        while (step()) {
        }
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

const int kPbkdf2Rounds = 20000;

std::string hash_password(std::string_view password, const std::string& salt) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), kPbkdf2Rounds, EVP_sha256(), sizeof out, out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

/// A mark stored in three columns from `col` on (page, x, y), NULL when none.
std::optional<MarkPlace> mark_at(const Statement& s, int col) {
    if (s.null(col))
        return std::nullopt;
    return MarkPlace{static_cast<int>(s.integer(col)), s.real(col + 1), s.real(col + 2)};
}

void bind_mark(Statement& s, int first, const std::optional<MarkPlace>& mark) {
    if (!mark) {
        s.bind_null(first).bind_null(first + 1).bind_null(first + 2);
        return;
    }
    s.bind(first, std::int64_t{mark->page}).bind(first + 1, mark->x).bind(first + 2, mark->y);
}

CeremonyMode mode_from(const std::string& s) {
    if (s == "viewing")
        return CeremonyMode::viewing;
    if (s == "sender_console")
        return CeremonyMode::sender_console;
    if (s == "member_console")
        return CeremonyMode::member_console;
    return CeremonyMode::signing;
}

TokenKind kind_from(const std::string& s) {
    if (s == "sender")
        return TokenKind::sender;
    if (s == "console")
        return TokenKind::console;
    return TokenKind::recipient;
}

} // namespace

const char* token_kind_name(TokenKind kind) {
    switch (kind) {
    case TokenKind::recipient:
        return "recipient";
    case TokenKind::sender:
        return "sender";
    case TokenKind::console:
        return "console";
    }
    return "recipient";
}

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

Store::Store(const std::string& path) {
    // Made private before SQLite opens it; its journal takes the same mode.
    ensure_private_file(path);
    if (sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(m_db, 5000);
    // A document is written once, straight into the database file: a rollback
    // journal records only the pages an insert overwrites (a new blob's pages
    // are fresh), where a write-ahead log would write it twice. No fsync:
    // this state is a test service's, and a 100 MB upload is answered fast.
    exec("PRAGMA journal_mode=TRUNCATE");
    exec("PRAGMA synchronous=OFF");
    exec("PRAGMA foreign_keys=ON");
    exec("CREATE TABLE IF NOT EXISTS accounts(id TEXT PRIMARY KEY, name TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS members(id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE "
         "COLLATE NOCASE, user_name TEXT NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL, "
         "activated INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS memberships(id TEXT PRIMARY KEY, member_id TEXT NOT NULL "
         "REFERENCES members(id), account_id TEXT NOT NULL REFERENCES accounts(id), position "
         "INTEGER NOT NULL, UNIQUE(member_id, account_id))");
    exec("CREATE TABLE IF NOT EXISTS envelopes(id TEXT PRIMARY KEY, account_id TEXT NOT NULL, "
         "member_id TEXT NOT NULL, subject TEXT, email_blurb TEXT, signing_location TEXT, "
         "document_name TEXT, document BLOB, status TEXT NOT NULL, created INTEGER, sent "
         "INTEGER, auto_navigation INTEGER, id_stamping INTEGER, authoritative_copy INTEGER, "
         "wet_sign INTEGER)");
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
    exec("CREATE INDEX IF NOT EXISTS envelopes_by_transaction ON envelopes(account_id, "
         "transaction_id)");
    exec("CREATE INDEX IF NOT EXISTS envelopes_by_sender ON envelopes(member_id, created)");
    // A recipient's own page is reached by a code; the table keeps its digest.
    exec("CREATE TABLE IF NOT EXISTS recipient_links(code_digest TEXT PRIMARY KEY, envelope_id "
         "TEXT NOT NULL REFERENCES envelopes(id), recipient_id INTEGER NOT NULL)");
    seed();
}

Store::~Store() {
    sqlite3_close(m_db);
}

void Store::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error("SQLite: " + msg);
    }
}

void Store::add_column(const char* table, const char* column, const char* declaration) {
    // The names are this file's own constants, never outside input.
    Statement info(m_db, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (info.step())
        if (info.text(1) == column)
            return;
    exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + declaration)
             .c_str());
}

std::string Store::add_account(std::string_view name) {
    std::string id = random_guid();
    Statement(m_db, "INSERT INTO accounts(id, name) VALUES(?, ?)").bind(1, id).bind(2, name).run();
    return id;
}

std::string Store::add_member(std::string_view email, std::string_view user_name,
                              std::string_view password, bool activated) {
    std::string id = random_guid();
    std::string salt = random_hex(32);
    Statement(m_db, "INSERT INTO members(id, email, user_name, salt, hash, activated) "
                    "VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, email)
        .bind(3, user_name)
        .bind(4, salt)
        .bind_blob(5, hash_password(password, salt))
        .bind(6, std::int64_t{activated ? 1 : 0})
        .run();
    return id;
}

std::string Store::add_membership(const std::string& member_id, const std::string& account_id,
                                  int position) {
    std::string id = random_guid();
    Statement(m_db, "INSERT INTO memberships(id, member_id, account_id, position) "
                    "VALUES(?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, member_id)
        .bind(3, account_id)
        .bind(4, std::int64_t{position})
        .run();
    return id;
}

void Store::seed() {
    std::lock_guard lock(m_mutex);
    Statement count(m_db, "SELECT COUNT(*) FROM members");
    count.step();
    if (count.integer(0) > 0)
        return;
    exec("BEGIN");
    std::string demo_account = add_account("Quarvel Demo");
    std::string demo = add_member("demo@quarvel.example", "Demo Signer", "demo-pass-1", true);
    add_membership(demo, demo_account, 0);
    // A member of two accounts, so a client can be shown to take the first
    // (default) account of a Login answer.
    std::string first = add_account("Quarvel Multi Main");
    std::string second = add_account("Quarvel Multi Second");
    std::string multi = add_member("multi@quarvel.example", "Multi Account", "multi-pass-1", true);
    add_membership(multi, first, 0);
    add_membership(multi, second, 1);
    exec("COMMIT");
}

std::optional<Member> Store::find_member(std::string_view email) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT id, email, user_name, activated FROM members WHERE email = ?");
    s.bind(1, email);
    if (!s.step())
        return std::nullopt;
    return Member{s.text(0), s.text(1), s.text(2), s.integer(3) != 0};
}

std::optional<Member> Store::find_member_by_id(std::string_view id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT id, email, user_name, activated FROM members WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return Member{s.text(0), s.text(1), s.text(2), s.integer(3) != 0};
}

bool Store::check_password(const std::string& member_id, std::string_view password) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT salt, hash FROM members WHERE id = ?");
    s.bind(1, member_id);
    if (!s.step())
        return false;
    std::string expected = s.blob(1);
    unsigned char digest[32];
    unsigned int digest_len = 0;
    EVP_Digest(password.data(), password.size(), digest, &digest_len, EVP_sha256(), nullptr);
    const std::string proof =
        expected + std::string(reinterpret_cast<const char*>(digest), digest_len);
    if (m_proved.count(proof))
        return true;
    std::string actual = hash_password(password, s.text(0));
    const bool ok = expected.size() == actual.size() &&
                    CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
    if (ok)
        m_proved.insert(proof);
    return ok;
}

std::vector<Account> Store::accounts_of(const std::string& member_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT a.id, a.name FROM memberships m JOIN accounts a ON a.id = "
                      "m.account_id WHERE m.member_id = ? ORDER BY m.position");
    s.bind(1, member_id);
    std::vector<Account> out;
    while (s.step())
        out.push_back({s.text(0), s.text(1)});
    return out;
}

bool Store::member_in_account(const std::string& member_id, std::string_view account_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT 1 FROM memberships WHERE member_id = ? AND account_id = ?");
    s.bind(1, member_id).bind(2, account_id);
    return s.step();
}

int Store::envelope_count(const std::string& account_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT COUNT(*) FROM envelopes WHERE account_id = ?");
    s.bind(1, account_id);
    s.step();
    return static_cast<int>(s.integer(0));
}

void Store::insert_envelope(const EnvelopeRow& e, std::string_view document) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN");
    try {
        Statement(m_db, "INSERT INTO envelopes(id, account_id, member_id, subject, email_blurb, "
                        "signing_location, document_name, document, status, created, sent, "
                        "auto_navigation, id_stamping, authoritative_copy, wet_sign, "
                        "transaction_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, e.id)
            .bind(2, e.account_id)
            .bind(3, e.member_id)
            .bind(4, e.subject)
            .bind(5, e.email_blurb)
            .bind(6, e.signing_location)
            .bind(7, e.document_name)
            .bind_blob(8, document)
            .bind(9, e.status)
            .bind(10, e.created)
            .bind(11, e.sent)
            .bind(12, std::int64_t{e.auto_navigation})
            .bind(13, std::int64_t{e.envelope_id_stamping})
            .bind(14, std::int64_t{e.authoritative_copy})
            .bind(15, std::int64_t{e.enable_wet_sign})
            .bind(16, e.transaction_id)
            .run();
        for (const auto& r : e.recipients)
            Statement(m_db, "INSERT INTO recipients(envelope_id, id, user_name, email, type, "
                            "routing_order, role_name, status) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, e.id)
                .bind(2, std::int64_t{r.id})
                .bind(3, r.user_name)
                .bind(4, r.email)
                .bind(5, r.type)
                .bind(6, std::int64_t{r.routing_order})
                .bind(7, r.role_name)
                .bind(8, r.status)
                .run();
        int position = 0;
        for (const auto& f : e.custom_fields)
            Statement(m_db, "INSERT INTO custom_fields(envelope_id, position, name, show, "
                            "required, value) VALUES(?, ?, ?, ?, ?, ?)")
                .bind(1, e.id)
                .bind(2, std::int64_t{position++})
                .bind(3, f.name)
                .bind(4, f.show)
                .bind(5, f.required)
                .bind(6, f.value)
                .run();
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

std::optional<EnvelopeRow> Store::find_envelope(std::string_view id) {
    std::lock_guard lock(m_mutex);
    return read_envelope(id);
}

std::optional<EnvelopeRow> Store::read_envelope(std::string_view id) {
    Statement s(m_db, "SELECT id, account_id, member_id, subject, email_blurb, signing_location, "
                      "document_name, status, created, sent, auto_navigation, id_stamping, "
                      "authoritative_copy, wet_sign, completed, declined, processing_until_ms, "
                      "voided, void_reason, transaction_id FROM envelopes WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    EnvelopeRow e;
    e.id = s.text(0);
    e.account_id = s.text(1);
    e.member_id = s.text(2);
    e.subject = s.text(3);
    e.email_blurb = s.text(4);
    e.signing_location = s.text(5);
    e.document_name = s.text(6);
    e.status = s.text(7);
    e.created = s.integer(8);
    e.sent = s.integer(9);
    e.auto_navigation = s.integer(10) != 0;
    e.envelope_id_stamping = s.integer(11) != 0;
    e.authoritative_copy = s.integer(12) != 0;
    e.enable_wet_sign = s.integer(13) != 0;
    e.completed = s.integer(14);
    e.declined = s.integer(15);
    e.processing_until_ms = s.integer(16);
    e.voided = s.integer(17);
    e.void_reason = s.text(18);
    e.transaction_id = s.text(19);
    load_recipients(e);
    Statement f(m_db, "SELECT name, show, required, value FROM custom_fields WHERE envelope_id = "
                      "? ORDER BY position");
    f.bind(1, e.id);
    while (f.step())
        e.custom_fields.push_back({f.text(0), f.text(1), f.text(2), f.text(3)});
    return e;
}

void Store::load_recipients(EnvelopeRow& e) {
    Statement r(m_db, "SELECT id, user_name, email, type, routing_order, role_name, status, "
                      "delivered, signed, declined, mark_page, mark_x, mark_y, decline_reason, "
                      "reminders FROM recipients WHERE envelope_id = ? ORDER BY id");
    r.bind(1, e.id);
    e.recipients.clear();
    while (r.step())
        e.recipients.push_back({static_cast<int>(r.integer(0)), r.text(1), r.text(2), r.text(3),
                                static_cast<int>(r.integer(4)), r.text(5), r.text(6), r.integer(7),
                                r.integer(8), r.integer(9), mark_at(r, 10), r.text(13),
                                static_cast<int>(r.integer(14))});
}

std::optional<std::string> Store::document_of(std::string_view envelope_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT document FROM envelopes WHERE id = ?");
    s.bind(1, envelope_id);
    if (!s.step())
        return std::nullopt;
    return s.blob(0);
}

bool Store::copy_document(std::string_view envelope_id, std::FILE* out) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT rowid FROM envelopes WHERE id = ?");
    s.bind(1, envelope_id);
    if (!s.step())
        return false;
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_db, "main", "envelopes", "document", s.integer(0), 0, &blob) !=
        SQLITE_OK) {
        sqlite3_blob_close(blob);
        // A row without document bytes (NULL) has none to copy.
        return true;
    }
    const int size = sqlite3_blob_bytes(blob);
    std::string buf(std::min(size, 1 << 20), '\0');
    for (int at = 0; at < size;) {
        const int n = std::min(size - at, static_cast<int>(buf.size()));
        if (sqlite3_blob_read(blob, buf.data(), n, at) != SQLITE_OK ||
            std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out) !=
                static_cast<std::size_t>(n)) {
            sqlite3_blob_close(blob);
            throw std::runtime_error("cannot copy the document of envelope " +
                                     std::string(envelope_id));
        }
        at += n;
    }
    sqlite3_blob_close(blob);
    return true;
}

void Store::mark_sent(const std::string& envelope_id, std::int64_t when) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "UPDATE envelopes SET status = 'Sent', sent = ? WHERE id = ?")
        .bind(1, when)
        .bind(2, envelope_id)
        .run();
    Statement(m_db, "UPDATE recipients SET status = 'Sent' WHERE envelope_id = ?")
        .bind(1, envelope_id)
        .run();
}

void Store::mark_delivered(const std::string& envelope_id, int recipient_id, std::int64_t when) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "UPDATE recipients SET delivered = ? WHERE envelope_id = ? AND id = ? AND "
                    "delivered = 0")
        .bind(1, when)
        .bind(2, envelope_id)
        .bind(3, std::int64_t{recipient_id})
        .run();
}

bool Store::complete_recipient(const std::string& envelope_id, int recipient_id, std::int64_t when,
                               const std::optional<MarkPlace>& mark,
                               std::int64_t processing_until_ms) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN");
    try {
        Statement update(m_db, "UPDATE recipients SET status = 'Completed', signed = ?, "
                               "mark_page = ?, mark_x = ?, mark_y = ? WHERE envelope_id = ? AND "
                               "id = ? AND status = 'Sent' AND EXISTS (SELECT 1 FROM envelopes "
                               "WHERE id = ? AND status = 'Sent')");
        update.bind(1, when);
        bind_mark(update, 2, mark);
        update.bind(5, envelope_id).bind(6, std::int64_t{recipient_id}).bind(7, envelope_id).run();
        bool completed = false;
        if (sqlite3_changes(m_db) == 1) {
            Statement(m_db, "UPDATE envelopes SET status = 'Completed', completed = ?, "
                            "processing_until_ms = ? WHERE id = ? AND status = 'Sent' AND NOT "
                            "EXISTS (SELECT 1 FROM recipients WHERE envelope_id = ? AND type IN "
                            "('Signer', 'InPersonSigner') AND status <> 'Completed')")
                .bind(1, when)
                .bind(2, processing_until_ms)
                .bind(3, envelope_id)
                .bind(4, envelope_id)
                .run();
            completed = sqlite3_changes(m_db) == 1;
        }
        exec("COMMIT");
        return completed;
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

bool Store::decline_recipient(const std::string& envelope_id, int recipient_id, std::int64_t when,
                              std::string_view reason) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN");
    try {
        Statement(m_db, "UPDATE recipients SET status = 'Declined', declined = ?, decline_reason "
                        "= ? WHERE envelope_id = ? AND id = ? AND status = 'Sent' AND EXISTS "
                        "(SELECT 1 FROM envelopes WHERE id = ? AND status = 'Sent')")
            .bind(1, when)
            // An empty view may have no data: bound as it stands it would be NULL.
            .bind(2, std::string(reason))
            .bind(3, envelope_id)
            .bind(4, std::int64_t{recipient_id})
            .bind(5, envelope_id)
            .run();
        const bool declined = sqlite3_changes(m_db) == 1;
        if (declined)
            Statement(m_db, "UPDATE envelopes SET status = 'Declined', declined = ? WHERE id = ?")
                .bind(1, when)
                .bind(2, envelope_id)
                .run();
        exec("COMMIT");
        return declined;
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

bool Store::void_envelope(const std::string& envelope_id, std::int64_t when,
                          std::string_view reason) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "UPDATE envelopes SET status = 'Voided', voided = ?, void_reason = ? WHERE id "
                    "= ? AND status = 'Sent'")
        .bind(1, when)
        .bind(2, std::string(reason))
        .bind(3, envelope_id)
        .run();
    return sqlite3_changes(m_db) == 1;
}

bool Store::remind_recipient(const std::string& envelope_id, int recipient_id) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "UPDATE recipients SET reminders = reminders + 1 WHERE envelope_id = ? AND id "
                    "= ? AND status = 'Sent' AND EXISTS (SELECT 1 FROM envelopes WHERE id = ? AND "
                    "status = 'Sent')")
        .bind(1, envelope_id)
        .bind(2, std::int64_t{recipient_id})
        .bind(3, envelope_id)
        .run();
    return sqlite3_changes(m_db) == 1;
}

std::vector<EnvelopeRow> Store::envelopes_sent_by(const std::string& member_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT id FROM envelopes WHERE member_id = ? ORDER BY created DESC, rowid "
                      "DESC");
    s.bind(1, member_id);
    std::vector<std::string> ids;
    while (s.step())
        ids.push_back(s.text(0));
    std::vector<EnvelopeRow> out;
    out.reserve(ids.size());
    for (const auto& id : ids)
        if (auto e = read_envelope(id))
            out.push_back(std::move(*e));
    return out;
}

std::optional<EnvelopeRow> Store::envelope_by_transaction(std::string_view account_id,
                                                          std::string_view transaction_id,
                                                          std::int64_t since) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT id FROM envelopes WHERE account_id = ? AND transaction_id = ? AND "
                      "created >= ? ORDER BY created DESC, rowid DESC LIMIT 1");
    s.bind(1, account_id).bind(2, transaction_id).bind(3, since);
    if (!s.step())
        return std::nullopt;
    const std::string id = s.text(0);
    return read_envelope(id);
}

namespace {
std::string code_digest(std::string_view code) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(code.data()), code.size(), md);
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : md) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}
} // namespace

std::string Store::issue_recipient_link(const std::string& envelope_id, int recipient_id) {
    const std::string code = random_hex(40);
    std::lock_guard lock(m_mutex);
    Statement(m_db, "INSERT INTO recipient_links(code_digest, envelope_id, recipient_id) "
                    "VALUES(?, ?, ?)")
        .bind(1, code_digest(code))
        .bind(2, envelope_id)
        .bind(3, std::int64_t{recipient_id})
        .run();
    return code;
}

std::optional<std::pair<std::string, int>> Store::find_recipient_link(std::string_view code) {
    if (code.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    Statement s(m_db,
                "SELECT envelope_id, recipient_id FROM recipient_links WHERE code_digest = ?");
    s.bind(1, code_digest(code));
    if (!s.step())
        return std::nullopt;
    return std::pair<std::string, int>{s.text(0), static_cast<int>(s.integer(1))};
}

void Store::replace_recipients(const std::string& envelope_id,
                               const std::vector<RecipientRow>& recipients) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN");
    try {
        Statement(m_db, "DELETE FROM recipients WHERE envelope_id = ?").bind(1, envelope_id).run();
        for (const auto& r : recipients)
            Statement(m_db, "INSERT INTO recipients(envelope_id, id, user_name, email, type, "
                            "routing_order, role_name, status) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, envelope_id)
                .bind(2, std::int64_t{r.id})
                .bind(3, r.user_name)
                .bind(4, r.email)
                .bind(5, r.type)
                .bind(6, std::int64_t{r.routing_order})
                .bind(7, r.role_name)
                .bind(8, r.status)
                .run();
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

std::vector<EnvelopeRow> Store::drafts_of(const std::string& member_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT e.id FROM envelopes e JOIN memberships m ON m.account_id = "
                      "e.account_id WHERE m.member_id = ? AND e.status = 'Created' ORDER BY "
                      "e.created DESC, e.rowid DESC");
    s.bind(1, member_id);
    std::vector<std::string> ids;
    while (s.step())
        ids.push_back(s.text(0));
    std::vector<EnvelopeRow> out;
    for (const auto& id : ids)
        if (auto e = read_envelope(id))
            out.push_back(std::move(*e));
    return out;
}

void Store::insert_token(const TokenRow& t) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "INSERT INTO tokens(token, kind, envelope_id, member_id, email, user_name, "
                    "urls, expires_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, t.token)
        .bind(2, token_kind_name(t.kind))
        .bind(3, t.envelope_id)
        .bind(4, t.member_id)
        .bind(5, t.email)
        .bind(6, t.user_name)
        .bind(7, t.urls.dump())
        .bind(8, t.expires_at)
        .run();
}

std::optional<TokenRow> Store::read_token(std::string_view token) {
    Statement s(m_db, "SELECT token, kind, envelope_id, member_id, email, user_name, urls, "
                      "expires_at FROM tokens WHERE token = ?");
    s.bind(1, token);
    if (!s.step())
        return std::nullopt;
    TokenRow out;
    out.token = s.text(0);
    out.kind = kind_from(s.text(1));
    out.envelope_id = s.text(2);
    out.member_id = s.text(3);
    out.email = s.text(4);
    out.user_name = s.text(5);
    out.urls = nlohmann::json::parse(s.text(6), nullptr, false);
    out.expires_at = s.integer(7);
    return out;
}

TokenUse Store::consume_token(std::string_view token, std::int64_t now, TokenRow& out) {
    std::lock_guard lock(m_mutex);
    auto row = read_token(token);
    if (!row)
        return TokenUse::unknown;
    out = std::move(*row);
    // One update both tests and spends the token, so two requests racing for
    // it cannot both be let in. A token opened once is spent, whether or not
    // it was still fresh.
    Statement spend(m_db, "UPDATE tokens SET used = 1 WHERE token = ? AND used = 0");
    spend.bind(1, token).run();
    if (sqlite3_changes(m_db) == 0)
        return TokenUse::already_used;
    if (now > out.expires_at)
        return TokenUse::expired;
    return TokenUse::accepted;
}

std::string Store::open_ceremony(const std::string& token, CeremonyMode mode) {
    std::lock_guard lock(m_mutex);
    std::string code = random_hex(32);
    Statement(m_db, "INSERT INTO ceremonies(code, token, mode) VALUES(?, ?, ?)")
        .bind(1, code)
        .bind(2, token)
        .bind(3, ceremony_mode_name(mode))
        .run();
    return code;
}

std::optional<CeremonyRow> Store::find_ceremony(std::string_view code) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT code, mode, ended, token, mark_page, mark_x, mark_y FROM "
                      "ceremonies WHERE code = ?");
    s.bind(1, code);
    if (!s.step())
        return std::nullopt;
    CeremonyRow c;
    c.code = s.text(0);
    c.mode = mode_from(s.text(1));
    c.ended = s.integer(2) != 0;
    c.mark = mark_at(s, 4);
    auto token = read_token(s.text(3));
    if (!token)
        return std::nullopt;
    c.token = std::move(*token);
    return c;
}

bool Store::end_ceremony(std::string_view code) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "UPDATE ceremonies SET ended = 1 WHERE code = ? AND ended = 0")
        .bind(1, code)
        .run();
    return sqlite3_changes(m_db) == 1;
}

bool Store::place_mark(std::string_view code, const MarkPlace& mark) {
    std::lock_guard lock(m_mutex);
    Statement update(m_db, "UPDATE ceremonies SET mark_page = ?, mark_x = ?, mark_y = ? WHERE "
                           "code = ? AND ended = 0 AND mode = 'signing'");
    bind_mark(update, 1, mark);
    update.bind(4, code).run();
    return sqlite3_changes(m_db) == 1;
}

NewAccountRow Store::create_pending_account(std::string_view account_name, std::string_view email,
                                            std::string_view user_name, std::string_view password) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN");
    try {
        NewAccountRow row;
        row.account_id = add_account(account_name);
        row.member_id = add_member(email, user_name, password, false);
        row.membership_id = add_membership(row.member_id, row.account_id, 0);
        row.activation_code = random_hex(32);
        Statement(m_db, "INSERT INTO pending_activations(code, member_id, created) VALUES(?, ?, ?)")
            .bind(1, row.activation_code)
            .bind(2, row.member_id)
            .bind(3, now_seconds())
            .run();
        exec("COMMIT");
        return row;
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

Activation Store::activate(std::string_view code) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT p.member_id, m.email FROM pending_activations p JOIN members m ON "
                      "m.id = p.member_id WHERE p.code = ?");
    s.bind(1, code);
    if (!s.step()) {
        Statement spent(m_db, "SELECT m.email FROM spent_activations p JOIN members m ON m.id = "
                              "p.member_id WHERE p.code = ?");
        spent.bind(1, code);
        if (spent.step())
            return {ActivationState::already_used, spent.text(0)};
        return {ActivationState::unknown, ""};
    }
    std::string member_id = s.text(0);
    std::string email = s.text(1);
    exec("BEGIN");
    try {
        Statement(m_db, "UPDATE members SET activated = 1 WHERE id = ?").bind(1, member_id).run();
        Statement(m_db, "DELETE FROM pending_activations WHERE code = ?").bind(1, code).run();
        Statement(m_db, "INSERT INTO spent_activations(code, member_id) VALUES(?, ?)")
            .bind(1, code)
            .bind(2, member_id)
            .run();
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    return {ActivationState::activated, email};
}

std::optional<std::string> Store::pending_code_for(std::string_view email) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT p.code FROM pending_activations p JOIN members m ON m.id = "
                      "p.member_id WHERE m.email = ?");
    s.bind(1, email);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

void Store::add_usage_report(std::string_view email, std::string_view action, std::int64_t when,
                             const nlohmann::json& headers) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "INSERT INTO usage_reports(email, action, time, headers) VALUES(?, ?, ?, ?)")
        .bind(1, email)
        .bind(2, action)
        .bind(3, when)
        .bind(4, headers.dump())
        .run();
}

nlohmann::json Store::usage_reports() {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT email, action, time, headers FROM usage_reports ORDER BY id");
    nlohmann::json out = nlohmann::json::array();
    while (s.step())
        out.push_back({{"email", s.text(0)},
                       {"action", s.text(1)},
                       {"time", s.integer(2)},
                       {"headers", nlohmann::json::parse(s.text(3), nullptr, false)}});
    return out;
}

} // namespace sim
