// The store's envelopes: their rows, recipients and custom fields, the
// changes of their state, the lists a sender asks for, and the codes of
// recipients' own pages.
#include "store.h"
#include "store_sql.h"
#include "util.h"

#include <openssl/sha.h>

namespace sim {

using sql::Statement;
using sql::Transaction;

namespace {

/// A new recipient row as the sender gave it (its state as `r` says).
void insert_recipient(sqlite3* db, const std::string& envelope_id, const RecipientRow& r) {
    // Of the recipient's state only the status is written; delivered, signed, declined and
    // reminders start at their defaults and the mark stays NULL. Both callers run this inside
    // their own transaction, and the envelope's row must already exist for the foreign key to
    // hold.
    Statement(db, "INSERT INTO recipients(envelope_id, id, user_name, email, type, "
                  "routing_order, role_name, status) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, envelope_id)
        .bind(2, r.id)
        .bind(3, r.user_name)
        .bind(4, r.email)
        .bind(5, r.type)
        .bind(6, r.routing_order)
        .bind(7, r.role_name)
        .bind(8, r.status)
        .run();
}

/// The digest under which a recipient's page code is kept.
std::string code_digest(std::string_view code) {
    // Gives 64 lowercase hex digits. Issuing and finding a link both go through here, so a change
    // would make the codes already handed out impossible to find.
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(code.data()), code.size(), md);
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : md) {
        // High half first: the byte 0xa7 becomes "a7".
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

/// The first column of every row of `s`.
std::vector<std::string> first_column(Statement& s) {
    // Runs the statement to its end, so the list is complete before the caller starts a query for
    // each ID.
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

} // namespace

// Envelopes of any status count, drafts and voided ones included.
int Store::envelope_count(const std::string& account_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT COUNT(*) FROM envelopes WHERE account_id = ?");
    s.bind(1, account_id);
    // COUNT(*) without grouping gives exactly one row, 0 for an unknown account, so the result of
    // the step needs no test.
    s.step();
    return static_cast<int>(s.integer(0));
}

// The envelope, its recipients and its custom fields go in under one transaction, and the commit
// is reached only after the last insert. Times and reasons of completing, declining and voiding
// are not written here: a new row takes their column defaults, whatever `e` holds.
void Store::insert_envelope(const EnvelopeRow& e) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    // Goes first because the recipients and custom fields refer to this row. The flags are stored
    // as 0 or 1, and read_envelope takes anything but 0 as true.
    Statement(m_db, "INSERT INTO envelopes(id, account_id, member_id, subject, email_blurb, "
                    "signing_location, document_name, status, created, sent, auto_navigation, "
                    "id_stamping, authoritative_copy, wet_sign, transaction_id) VALUES(?, ?, ?, "
                    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, e.id)
        .bind(2, e.account_id)
        .bind(3, e.member_id)
        .bind(4, e.subject)
        .bind(5, e.email_blurb)
        .bind(6, e.signing_location)
        .bind(7, e.document_name)
        .bind(8, e.status)
        .bind(9, e.created)
        .bind(10, e.sent)
        .bind(11, std::int64_t{e.auto_navigation})
        .bind(12, std::int64_t{e.envelope_id_stamping})
        .bind(13, std::int64_t{e.authoritative_copy})
        .bind(14, std::int64_t{e.enable_wet_sign})
        .bind(15, e.transaction_id)
        .run();
    for (const auto& r : e.recipients)
        insert_recipient(m_db, e.id, r);
    // Numbers the fields from 0 in the sender's order. The number is part of the primary key, so
    // two fields may share a name, and reading sorts by it.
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
    transaction.commit();
}

// Only adds the lock around read_envelope, which methods already holding the mutex call directly.
std::optional<EnvelopeRow> Store::find_envelope(std::string_view id) {
    std::lock_guard lock(m_mutex);
    return read_envelope(id);
}

// The caller must hold m_mutex. This method does not take it, because a std::mutex cannot be
// locked twice by one thread. The lock also keeps the three queries for envelope, recipients and
// custom fields consistent with each other against other calls on this store.
std::optional<EnvelopeRow> Store::read_envelope(std::string_view id) {
    // The reads below go by position, 0 to 19 in the order of this list, so a new column is best
    // appended at the end with the next index.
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
    // Needs e.id, which is the key of its query.
    load_recipients(e);
    Statement f(m_db, "SELECT name, show, required, value FROM custom_fields WHERE envelope_id = "
                      "? ORDER BY position");
    f.bind(1, e.id);
    while (f.step())
        e.custom_fields.push_back({f.text(0), f.text(1), f.text(2), f.text(3)});
    return e;
}

// Costs up to three queries per ID, so 50 envelopes take 150. An ID without a row is skipped, so
// the result can be shorter than `ids`.
std::vector<EnvelopeRow> Store::read_envelopes(const std::vector<std::string>& ids) {
    std::vector<EnvelopeRow> out;
    out.reserve(ids.size());
    for (const auto& id : ids)
        if (auto e = read_envelope(id))
            out.push_back(std::move(*e));
    return out;
}

// Each row is filled by position, so the selected columns must keep the order of RecipientRow's
// members. Swapping two text fields in one place only would still compile and mix up their values.
// The mark takes the three columns 10 to 12, which is why decline_reason is read at 13. Recipients
// come sorted by id, not by routing order.
void Store::load_recipients(EnvelopeRow& e) {
    Statement r(m_db, "SELECT id, user_name, email, type, routing_order, role_name, status, "
                      "delivered, signed, declined, mark_page, mark_x, mark_y, decline_reason, "
                      "reminders FROM recipients WHERE envelope_id = ? ORDER BY id");
    r.bind(1, e.id);
    e.recipients.clear();
    while (r.step())
        e.recipients.push_back({static_cast<int>(r.integer(0)), r.text(1), r.text(2), r.text(3),
                                static_cast<int>(r.integer(4)), r.text(5), r.text(6), r.integer(7),
                                r.integer(8), r.integer(9), sql::mark_at(r, 10), r.text(13),
                                static_cast<int>(r.integer(14))});
}

// Neither UPDATE looks at the present status, so the caller must make sure the envelope is a
// draft. Both tables change together because signing, declining and reminding require the
// recipient and the envelope to be Sent.
void Store::mark_sent(const std::string& envelope_id, std::int64_t when) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    Statement(m_db, "UPDATE envelopes SET status = 'Sent', sent = ? WHERE id = ?")
        .bind(1, when)
        .bind(2, envelope_id)
        .run();
    Statement(m_db, "UPDATE recipients SET status = 'Sent' WHERE envelope_id = ?")
        .bind(1, envelope_id)
        .run();
    transaction.commit();
}

// The test for 0 keeps the first opening: opened at 100 and again at 250, the row still says 100.
// The recipient's status stays as it is.
void Store::mark_delivered(const std::string& envelope_id, int recipient_id, std::int64_t when) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "UPDATE recipients SET delivered = ? WHERE envelope_id = ? AND id = ? AND "
                    "delivered = 0")
        .bind(1, when)
        .bind(2, envelope_id)
        .bind(3, recipient_id)
        .run();
}

// Two conditional UPDATEs decide everything. With signers A and B, A's call changes A's row, but B
// is still Sent, so the envelope stays open and the result is false. B's call then finds no signer
// left and returns true. A repeated call for B matches no Sent recipient, changes nothing and
// returns false.
bool Store::complete_recipient(const std::string& envelope_id, int recipient_id, std::int64_t when,
                               const std::optional<MarkPlace>& mark,
                               std::int64_t processing_until_ms) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    // Parameter 1 is the time, 2 to 4 the mark, 5 to 7 the keys. The envelope's ID is bound twice
    // because each question mark is a parameter of its own.
    Statement update(m_db, "UPDATE recipients SET status = 'Completed', signed = ?, "
                           "mark_page = ?, mark_x = ?, mark_y = ? WHERE envelope_id = ? AND "
                           "id = ? AND status = 'Sent' AND EXISTS (SELECT 1 FROM envelopes "
                           "WHERE id = ? AND status = 'Sent')");
    update.bind(1, when);
    sql::bind_mark(update, 2, mark);
    update.bind(5, envelope_id).bind(6, recipient_id).bind(7, envelope_id);
    bool completed = false;
    // The key of envelope and recipient matches one row at most, so the count is 0 or 1.
    if (update.changes() == 1) {
        // Sees the change just made, being in the same transaction. Only the types Signer and
        // InPersonSigner are waited for; a recipient of another type does not hold up completion.
        completed =
            Statement(m_db, "UPDATE envelopes SET status = 'Completed', completed = ?, "
                            "processing_until_ms = ? WHERE id = ? AND status = 'Sent' AND NOT "
                            "EXISTS (SELECT 1 FROM recipients WHERE envelope_id = ? AND type IN "
                            "('Signer', 'InPersonSigner') AND status <> 'Completed')")
                .bind(1, when)
                .bind(2, processing_until_ms)
                .bind(3, envelope_id)
                .bind(4, envelope_id)
                .changes() == 1;
    }
    transaction.commit();
    return completed;
}

// One refusal ends the envelope for everyone. The other recipients' rows keep their status, but
// they can no longer sign, decline or be reminded, since those statements also require a Sent
// envelope.
bool Store::decline_recipient(const std::string& envelope_id, int recipient_id, std::int64_t when,
                              std::string_view reason) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    const bool declined =
        Statement(m_db, "UPDATE recipients SET status = 'Declined', declined = ?, decline_reason "
                        "= ? WHERE envelope_id = ? AND id = ? AND status = 'Sent' AND EXISTS "
                        "(SELECT 1 FROM envelopes WHERE id = ? AND status = 'Sent')")
            .bind(1, when)
            // An empty view may have no data: bound as it stands it would be NULL.
            .bind(2, std::string(reason))
            .bind(3, envelope_id)
            .bind(4, recipient_id)
            .bind(5, envelope_id)
            .changes() == 1;
    // Needs no status test of its own: the first UPDATE matched only because the envelope was
    // Sent, and the transaction still holds.
    if (declined)
        Statement(m_db, "UPDATE envelopes SET status = 'Declined', declined = ? WHERE id = ?")
            .bind(1, when)
            .bind(2, envelope_id)
            .run();
    transaction.commit();
    return declined;
}

// A single UPDATE both tests and changes the state, so of two calls for the same envelope only one
// returns true. Recipients' rows are left alone; the envelope's status is what stops them from
// signing.
bool Store::void_envelope(const std::string& envelope_id, std::int64_t when,
                          std::string_view reason) {
    std::lock_guard lock(m_mutex);
    // The reason is copied to a string as in decline_recipient: void_reason is NOT NULL, so a view
    // bound as NULL would make the statement fail.
    return Statement(m_db,
                     "UPDATE envelopes SET status = 'Voided', voided = ?, void_reason = ? WHERE id "
                     "= ? AND status = 'Sent'")
               .bind(1, when)
               .bind(2, std::string(reason))
               .bind(3, envelope_id)
               .changes() == 1;
}

// Only counts; delivering the reminder is not done here. Adding 1 inside the UPDATE spares a
// separate read of the old value.
bool Store::remind_recipient(const std::string& envelope_id, int recipient_id) {
    std::lock_guard lock(m_mutex);
    return Statement(m_db,
                     "UPDATE recipients SET reminders = reminders + 1 WHERE envelope_id = ? AND id "
                     "= ? AND status = 'Sent' AND EXISTS (SELECT 1 FROM envelopes WHERE id = ? AND "
                     "status = 'Sent')")
               .bind(1, envelope_id)
               .bind(2, recipient_id)
               .bind(3, envelope_id)
               .changes() == 1;
}

// Envelopes with the same created time are ordered by rowid, the larger first, so the order does
// not vary between calls.
std::vector<EnvelopeRow> Store::envelopes_sent_by(const std::string& member_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT id FROM envelopes WHERE member_id = ? ORDER BY created DESC, rowid "
                      "DESC");
    s.bind(1, member_id);
    return read_envelopes(first_column(s));
}

// The bound is inclusive: with envelopes made at 400, 500 and 700 and `since` 500, the one of 700
// is returned, and without it the one of 500. Envelopes made without a TransactionID store an
// empty text, so a caller should rule out an empty ID before asking.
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

// The return value is the only copy of the code, since the table gets its digest; a lost code can
// only be replaced by issuing another. Each call adds a row and leaves earlier ones in place.
std::string Store::issue_recipient_link(const std::string& envelope_id, int recipient_id) {
    const std::string code = random_hex(40);
    std::lock_guard lock(m_mutex);
    Statement(m_db, "INSERT INTO recipient_links(code_digest, envelope_id, recipient_id) "
                    "VALUES(?, ?, ?)")
        .bind(1, code_digest(code))
        .bind(2, envelope_id)
        .bind(3, recipient_id)
        .run();
    return code;
}

// Hashes the given code and looks for the digest. The envelope's state is not considered, so the
// caller must check it. The recipient's ID is no foreign key: after replace_recipients it may name
// a recipient who is gone, and the caller has to look it up.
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

// The old rows must go first, or a new recipient 1 would clash with the old one on the primary
// key. The same key rejects a list that repeats an ID. The envelope's status is not tested here,
// so keeping this to drafts is up to the caller.
void Store::replace_recipients(const std::string& envelope_id,
                               const std::vector<RecipientRow>& recipients) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    Statement(m_db, "DELETE FROM recipients WHERE envelope_id = ?").bind(1, envelope_id).run();
    for (const auto& r : recipients)
        insert_recipient(m_db, envelope_id, r);
    transaction.commit();
}

// Goes through the memberships rather than the sender, so drafts that other members made in a
// shared account are listed too, unlike in envelopes_sent_by.
std::vector<EnvelopeRow> Store::drafts_of(const std::string& member_id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT e.id FROM envelopes e JOIN memberships m ON m.account_id = "
                      "e.account_id WHERE m.member_id = ? AND e.status = 'Created' ORDER BY "
                      "e.created DESC, e.rowid DESC");
    s.bind(1, member_id);
    return read_envelopes(first_column(s));
}

} // namespace sim
