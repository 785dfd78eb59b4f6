// The store's one-time tokens and the pages (ceremonies) they opened.
#include "store.h"
#include "store_sql.h"
#include "util.h"

namespace sim {

using sql::Statement;

namespace {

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
    if (spend.bind(1, token).changes() == 0)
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
    c.mark = sql::mark_at(s, 4);
    auto token = read_token(s.text(3));
    if (!token)
        return std::nullopt;
    c.token = std::move(*token);
    return c;
}

bool Store::end_ceremony(std::string_view code) {
    std::lock_guard lock(m_mutex);
    return Statement(m_db, "UPDATE ceremonies SET ended = 1 WHERE code = ? AND ended = 0")
               .bind(1, code)
               .changes() == 1;
}

bool Store::place_mark(std::string_view code, const MarkPlace& mark) {
    std::lock_guard lock(m_mutex);
    Statement update(m_db, "UPDATE ceremonies SET mark_page = ?, mark_x = ?, mark_y = ? WHERE "
                           "code = ? AND ended = 0 AND mode = 'signing'");
    sql::bind_mark(update, 1, mark);
    return update.bind(4, code).changes() == 1;
}

} // namespace sim
