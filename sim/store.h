// The local service's state in one SQLite file: accounts, members and their
// memberships, envelopes with their recipients, one-time tokens, pending
// sign-up activations and received usage reports. The envelopes' documents
// are files of their own (EnvelopeDocuments), never in a row: a row changes
// at the same cost whatever its document's size. Every statement is prepared
// with bound parameters; no SQL text is built from input. All methods are
// safe to call from several server threads at once. The methods live in
// store.cpp (the file and its schema), store_members.cpp, store_envelopes.cpp
// and store_tokens.cpp.
#pragma once

#include "signature_mark.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace sim {

struct Member {
    std::string id; ///< UserID, a GUID
    std::string email;
    std::string user_name;
    bool activated = false;
};

struct Account {
    std::string id;
    std::string name;
};

struct RecipientRow {
    int id = 0; ///< the recipient's ID within its envelope
    std::string user_name;
    std::string email;
    std::string type = "Signer";
    int routing_order = 1;
    std::string role_name;
    std::string status = "Created";
    std::int64_t delivered = 0; ///< when the signing page was first opened, 0: not yet
    std::int64_t signed_at = 0; ///< when the recipient finished, 0: not yet
    std::int64_t declined = 0;
    std::optional<MarkPlace> mark; ///< where the signer placed the signature, if they did
    std::string decline_reason;    ///< the reason a recipient who declined gave
    int reminders = 0;             ///< how many reminders the sender had sent
};

/// One of an envelope's custom fields, as the sender gave it.
struct CustomFieldRow {
    std::string name;
    std::string show;
    std::string required;
    std::string value;
};

struct EnvelopeRow {
    std::string id;
    std::string account_id;
    std::string member_id; ///< the sender
    std::string subject;
    std::string email_blurb;
    std::string signing_location = "Online";
    std::string document_name;
    std::string status = "Created";
    std::int64_t created = 0;
    std::int64_t sent = 0; ///< 0 while not sent
    bool auto_navigation = true;
    bool envelope_id_stamping = true;
    bool authoritative_copy = false;
    bool enable_wet_sign = true;
    std::int64_t completed = 0; ///< when the last signer finished, 0: not completed
    std::int64_t declined = 0;
    /// Until this time (milliseconds since the epoch) a completed envelope
    /// is still being processed: its status reads Processing and its
    /// documents are not the completed ones yet.
    std::int64_t processing_until_ms = 0;
    std::int64_t voided = 0; ///< when the sender voided it, 0: not voided
    std::string void_reason;
    std::string transaction_id; ///< the sender's TransactionID, empty when none was given
    std::vector<RecipientRow> recipients;
    std::vector<CustomFieldRow> custom_fields;
};

enum class TokenKind { recipient, sender, console };

struct TokenRow {
    std::string token;
    TokenKind kind = TokenKind::recipient;
    std::string envelope_id;
    std::string member_id;
    std::string email;     ///< the recipient's, for recipient tokens
    std::string user_name; ///< the recipient's, for recipient tokens
    nlohmann::json urls;   ///< client URLs (recipient) or {"ReturnURL":...} (sender)
    std::int64_t expires_at = 0;
};

enum class TokenUse { accepted, unknown, already_used, expired };

/// What a page opened with a one-time token lets its visitor do.
enum class CeremonyMode { signing, viewing, sender_console, member_console };

/// An opened token page: its own code (carried by the page's forms, never by
/// its address) and the token that opened it.
struct CeremonyRow {
    std::string code;
    CeremonyMode mode = CeremonyMode::signing;
    bool ended = false;
    TokenRow token;
    std::optional<MarkPlace> mark; ///< where the signer placed the signature so far
};

/// What opening an activation link did.
enum class ActivationState { activated, already_used, unknown };

struct Activation {
    ActivationState state = ActivationState::unknown;
    std::string email; ///< the member's, when the code is known
};

/// The identifiers a sign-up made.
struct NewAccountRow {
    std::string account_id;
    std::string member_id;
    std::string membership_id;
    std::string activation_code;
};

class Store {
  public:
    /// Opens (creating when missing) the database at `path`, creates the
    /// tables and, on first start, seeds the demo members. Throws
    /// std::runtime_error when the file cannot be used.
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// The member with this e-mail address (case-insensitive), activated or not.
    std::optional<Member> find_member(std::string_view email);
    std::optional<Member> find_member_by_id(std::string_view id);
    /// Whether `password` is the member's password (salted PBKDF2 hashes are
    /// stored, never the password).
    bool check_password(const std::string& member_id, std::string_view password);
    /// The member's accounts, the default first.
    std::vector<Account> accounts_of(const std::string& member_id);
    bool member_in_account(const std::string& member_id, std::string_view account_id);
    /// How many envelopes the account has made.
    int envelope_count(const std::string& account_id);

    /// Stores a new envelope with its recipients and custom fields.
    void insert_envelope(const EnvelopeRow& envelope);
    std::optional<EnvelopeRow> find_envelope(std::string_view id);

    // A database made by an older version keeps each envelope's document in
    // its row. EnvelopeDocuments moves them out at start: each is copied to
    // its file, then the column is dropped.
    /// The envelopes whose row still holds their document.
    std::vector<std::string> envelopes_holding_documents();
    /// Writes the document an envelope's row holds to `out` in pieces, never
    /// holding it whole. Throws std::runtime_error when the row holds none
    /// or a write fails.
    void copy_held_document(std::string_view envelope_id, std::FILE* out);
    /// Drops the documents the rows hold (every one has been copied out).
    void drop_held_documents();
    /// Marks the envelope and its recipients sent.
    void mark_sent(const std::string& envelope_id, std::int64_t when);
    /// Records when a recipient first opened the signing page.
    void mark_delivered(const std::string& envelope_id, int recipient_id, std::int64_t when);
    /// Marks one recipient as having signed at `when` with its mark at
    /// `mark`; the envelope is Completed (at `when`, processed until
    /// `processing_until_ms`) once no signer is left to sign. Only a
    /// recipient who has not finished, of a sent envelope, signs (a voided or
    /// declined envelope is left as it is). True when this call completed
    /// the envelope.
    bool complete_recipient(const std::string& envelope_id, int recipient_id, std::int64_t when,
                            const std::optional<MarkPlace>& mark = std::nullopt,
                            std::int64_t processing_until_ms = 0);
    /// Marks one recipient and the envelope Declined at `when`, with the
    /// recipient's reason. Only a recipient who has not finished, of a sent
    /// envelope: false (nothing changed) otherwise.
    bool decline_recipient(const std::string& envelope_id, int recipient_id, std::int64_t when = 0,
                           std::string_view reason = {});
    /// Voids a sent envelope (not completed, declined or voided); false when
    /// it is in no state to be voided.
    bool void_envelope(const std::string& envelope_id, std::int64_t when, std::string_view reason);
    /// Counts a reminder to a recipient who has not finished, of a sent
    /// envelope; false when there is none such.
    bool remind_recipient(const std::string& envelope_id, int recipient_id);
    /// Every envelope the member sent (drafts included), newest first.
    std::vector<EnvelopeRow> envelopes_sent_by(const std::string& member_id);
    /// The newest envelope of the account made with this TransactionID at
    /// or after `since`.
    std::optional<EnvelopeRow> envelope_by_transaction(std::string_view account_id,
                                                       std::string_view transaction_id,
                                                       std::int64_t since);
    /// A new link code for a recipient's own page (only its digest is kept;
    /// every code issued stays valid).
    std::string issue_recipient_link(const std::string& envelope_id, int recipient_id);
    /// The envelope and recipient a link code was issued for.
    std::optional<std::pair<std::string, int>> find_recipient_link(std::string_view code);
    /// Replaces the recipients of a draft (the sender console's rows).
    void replace_recipients(const std::string& envelope_id,
                            const std::vector<RecipientRow>& recipients);
    /// The drafts (status Created) of every account of the member, newest first.
    std::vector<EnvelopeRow> drafts_of(const std::string& member_id);

    void insert_token(const TokenRow& token);
    /// Uses a one-time token: accepted once, before it expires; fills `out`
    /// whenever the token is known.
    TokenUse consume_token(std::string_view token, std::int64_t now, TokenRow& out);

    /// Records that the page of `token` was opened in `mode`; its new code.
    std::string open_ceremony(const std::string& token, CeremonyMode mode);
    /// The ceremony of a code, ended or not, with its token; nullopt when unknown.
    std::optional<CeremonyRow> find_ceremony(std::string_view code);
    /// Ends a ceremony; true only for the one call that ended an open one.
    bool end_ceremony(std::string_view code);
    /// Records where the signer of an open signing ceremony placed the
    /// signature; false when the ceremony is not open for signing.
    bool place_mark(std::string_view code, const MarkPlace& mark);

    /// Makes an account, a not yet activated member in it and the activation
    /// code that activates the member.
    NewAccountRow create_pending_account(std::string_view account_name, std::string_view email,
                                         std::string_view user_name, std::string_view password);
    /// Activates the member of a pending sign-up. A code works once; a spent
    /// code is told apart from one never issued.
    Activation activate(std::string_view code);
    /// The activation code pending for this e-mail address, if any.
    std::optional<std::string> pending_code_for(std::string_view email);

    void add_usage_report(std::string_view email, std::string_view action, std::int64_t when,
                          const nlohmann::json& headers);
    /// Every usage report: [{"email","action","time","headers"}...].
    nlohmann::json usage_reports();

  private:
    void exec(const char* sql);
    bool has_column(const char* table, const char* column);
    /// Adds a column to a table of a database made by an older version.
    void add_column(const char* table, const char* column, const char* declaration);
    std::optional<TokenRow> read_token(std::string_view token);
    void load_recipients(EnvelopeRow& envelope);
    std::optional<EnvelopeRow> read_envelope(std::string_view id);
    /// The envelopes of these IDs that exist, in this order.
    std::vector<EnvelopeRow> read_envelopes(const std::vector<std::string>& ids);
    void seed();
    std::string add_member(std::string_view email, std::string_view user_name,
                           std::string_view password, bool activated);
    std::string add_account(std::string_view name);
    /// The new membership's ID.
    std::string add_membership(const std::string& member_id, const std::string& account_id,
                               int position);

    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    bool m_rows_hold_documents = false; ///< the database has the older `document` column
    // Stored hashes already proved against a password, keyed by the hash and a
    // digest of that password: repeated requests of one member skip the slow
    // derivation. Only digests are kept, never the password.
    std::set<std::string> m_proved;
};

/// Text of a token kind as stored.
const char* token_kind_name(TokenKind kind);
/// Text of a ceremony mode as stored.
const char* ceremony_mode_name(CeremonyMode mode);

} // namespace sim
