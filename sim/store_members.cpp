// The store's members and accounts: the seeded ones, passwords, sign-ups
// waiting for their activation, and the usage reports members' clients send.
#include "store.h"
#include "store_sql.h"
#include "util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace sim {

using sql::Statement;
using sql::Transaction;

namespace {

const int kPbkdf2Rounds = 20000;

std::string hash_password(std::string_view password, const std::string& salt) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), kPbkdf2Rounds, EVP_sha256(), sizeof out, out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

} // namespace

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
    Transaction transaction(m_db);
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
    transaction.commit();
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

NewAccountRow Store::create_pending_account(std::string_view account_name, std::string_view email,
                                            std::string_view user_name, std::string_view password) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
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
    transaction.commit();
    return row;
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
    Transaction transaction(m_db);
    Statement(m_db, "UPDATE members SET activated = 1 WHERE id = ?").bind(1, member_id).run();
    Statement(m_db, "DELETE FROM pending_activations WHERE code = ?").bind(1, code).run();
    Statement(m_db, "INSERT INTO spent_activations(code, member_id) VALUES(?, ?)")
        .bind(1, code)
        .bind(2, member_id)
        .run();
    transaction.commit();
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
