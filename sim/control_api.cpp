// The control API tests use: the request log, armed faults, the last body of
// an operation and the usage reports received. Only a caller on this machine
// holding the secret the service made at start gets an answer.
#include "server_state.h"
#include "soap_exchange.h"
#include "util.h"

#include <openssl/crypto.h>

namespace sim {
namespace {

// Looked up in each request by holds_secret and named in the 401 answer, so the check and its hint
// can't drift apart.
const char* const kSecretHeader = "X-Sim-Control-Secret";

// An empty control_secret refuses every caller; without that test a request lacking the header
// would match it, since a missing header reads as an empty string. The sizes must be equal before
// CRYPTO_memcmp runs, because it reads given.size() bytes from both sides. It takes the same time
// wherever the first difference lies, so timing tells nothing about how much of a guess was right.
bool holds_secret(const ServerState& s, const httplib::Request& req) {
    const std::string given = req.get_header_value(kSecretHeader);
    return !s.control_secret.empty() && given.size() == s.control_secret.size() &&
           CRYPTO_memcmp(given.data(), s.control_secret.data(), given.size()) == 0;
}

void answer_json(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

/// An envelope as tests look at it: its state, reasons and reminders.
nlohmann::json envelope_json(const EnvelopeRow& e) {
    // Started as an array so that an envelope without recipients gives [] and not null.
    nlohmann::json recipients = nlohmann::json::array();
    for (const auto& r : e.recipients)
        recipients.push_back({{"id", r.id},
                              {"email", r.email},
                              {"user_name", r.user_name},
                              {"type", r.type},
                              {"status", soap::recipient_status(r)},
                              {"decline_reason", r.decline_reason},
                              {"reminders", r.reminders}});
    // The status is worked out from the row and the present time, not copied from e.status.
    return {{"id", e.id},
            {"status", soap::reported_status(e, now_milliseconds())},
            {"subject", e.subject},
            {"transaction_id", e.transaction_id},
            {"void_reason", e.void_reason},
            {"recipients", recipients}};
}

/// Acts as a recipient: {"envelope_id", "email" or "recipient_id", "action":
/// "open|sign|decline|link", "reason"}.
void recipient_call(ServerState& s, const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, malformed JSON gives a discarded value, which is not an object, so it
    // ends in the same 400 as a missing member.
    auto j = nlohmann::json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("envelope_id") || !j["envelope_id"].is_string() ||
        !j.contains("action") || !j["action"].is_string())
        return answer_json(res, 400, {{"error", "envelope_id and action are needed"}});
    auto e = s.store->find_envelope(j["envelope_id"].get<std::string>());
    if (!e)
        return answer_json(res, 404, {{"error", "unknown envelope"}});
    // Either a matching recipient_id or a matching email is enough, and the loop runs to the end,
    // so the last match wins: recipient_id 1 sent with the email of recipient 2 picks recipient 2.
    // The pointer refers into e->recipients, so e must stay alive and unchanged while r is used.
    const RecipientRow* r = nullptr;
    for (const auto& candidate : e->recipients)
        if ((j.contains("recipient_id") && j["recipient_id"].is_number_integer() &&
             j["recipient_id"].get<int>() == candidate.id) ||
            (j.contains("email") && j["email"].is_string() &&
             iequals(j["email"].get<std::string>(), candidate.email)))
            r = &candidate;
    if (!r)
        return answer_json(res, 404, {{"error", "not a recipient of the envelope"}});
    const std::string action = j["action"].get<std::string>();
    nlohmann::json out = nlohmann::json::object();
    // A link only issues a code for the recipient; it doesn't go through act_as_recipient and adds
    // no entry to the log here.
    if (action == "link") {
        const std::string code = s.store->issue_recipient_link(e->id, r->id);
        out["link"] = "https://" + s.options.host_name + ":" +
                      std::to_string(s.options.https_port) + "/Signing/Recipient.aspx?r=" + code;
    } else {
        // The action is settled before anything is done or logged, so an unknown one gets its 400
        // and leaves no trace.
        WebService::RecipientAct act;
        if (action == "open")
            act = WebService::RecipientAct::open;
        else if (action == "sign")
            act = WebService::RecipientAct::sign;
        else if (action == "decline")
            act = WebService::RecipientAct::decline;
        else
            return answer_json(res, 400, {{"error", "action is open, sign, decline or link"}});
        // Read for each of the three acts but demanded only for declining, where a reason of
        // nothing but blanks, tabs and line ends counts as none.
        const std::string reason = j.value("reason", std::string());
        if (act == WebService::RecipientAct::decline &&
            reason.find_first_not_of(" \t\r\n") == std::string::npos)
            return answer_json(res, 400, {{"error", "declining needs a reason"}});
        nlohmann::json logged = {{"control", "recipient"}, {"action", action}};
        // An empty string means the act was done; other text says why it was refused and becomes
        // the error of the 409.
        const std::string refused = s.web->act_as_recipient(e->id, r->id, act, reason, logged);
        // Logged before the refusal returns, so a refused act shows up in the log too, with 409 in
        // place of 200.
        s.log->append("service", req.method, req.path, "", "", refused.empty() ? 200 : 409, "", "",
                      logged);
        if (!refused.empty())
            return answer_json(res, 409, {{"error", refused}});
    }
    // Read from the store again: e was fetched before the act and would still show the old state.
    out["envelope"] = envelope_json(*s.store->find_envelope(e->id));
    answer_json(res, 200, out);
}

// The one-page document every seeded envelope holds.
constexpr std::string_view kSeedDocument =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

// The most envelopes one seed call makes.
constexpr int kMostSeeded = 5000;

/// Fills a member's default account with envelopes, as if sent earlier:
/// {"email", "count", "status": "Sent" (default) or "Created", "minutes_ago":
/// when the newest was made (default 60; each further one a minute older)}.
/// Each has one signer of its own. Answers with their IDs, newest first.
void seed_call(ServerState& s, const httplib::Request& req, httplib::Response& res) {
    auto j = nlohmann::json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("email") || !j["email"].is_string() || !j.contains("count") ||
        !j["count"].is_number_integer())
        return answer_json(res, 400, {{"error", "email and count are needed"}});
    const int count = j["count"].get<int>();
    // Checked before the member is looked up or anything is stored, so a bad count leaves nothing
    // behind.
    if (count < 1 || count > kMostSeeded)
        return answer_json(res, 400, {{"error", "count is 1 to " + std::to_string(kMostSeeded)}});
    const std::string status = j.value("status", std::string("Sent"));
    if (status != "Sent" && status != "Created")
        return answer_json(res, 400, {{"error", "status is Sent or Created"}});
    // A missing or non-integer minutes_ago falls back to 60 without an error; only a negative
    // integer is refused, as it would date envelopes in the future.
    const auto minutes_ago = j.contains("minutes_ago") && j["minutes_ago"].is_number_integer()
                                 ? j["minutes_ago"].get<std::int64_t>()
                                 : std::int64_t{60};
    if (minutes_ago < 0)
        return answer_json(res, 400, {{"error", "minutes_ago is 0 or more"}});
    const auto member = s.store->find_member(j["email"].get<std::string>());
    if (!member)
        return answer_json(res, 404, {{"error", "unknown member"}});
    // The first account serves as the default one, so the list must not be empty when
    // accounts.front() is read below.
    const std::vector<Account> accounts = s.store->accounts_of(member->id);
    if (accounts.empty())
        return answer_json(res, 409, {{"error", "the member has no account"}});
    // In seconds. With minutes_ago 60 and count 3, the envelopes are created 3600, 3660 and 3720
    // seconds before now.
    const std::int64_t newest = now_seconds() - minutes_ago * 60;
    nlohmann::json ids = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        EnvelopeRow e;
        e.id = random_guid();
        e.account_id = accounts.front().id;
        e.member_id = member->id;
        // Numbered from 1, so "Seeded envelope 1" is the newest and higher numbers are older.
        const std::string n = std::to_string(i + 1);
        e.subject = "Seeded envelope " + n;
        e.document_name = "seeded-" + n + ".pdf";
        e.created = newest - static_cast<std::int64_t>(i) * 60;
        RecipientRow r;
        // IDs need to differ only within one envelope, so the sole signer can always be 1;
        // /_sim/recipient finds it by that recipient_id.
        r.id = 1;
        r.user_name = "Seeded Signer " + n;
        r.email = "seeded-signer-" + n + "@quarvel.example";
        e.recipients.push_back(std::move(r));
        // The document's file first, so an envelope always has one.
        IncomingOriginal pdf = s.documents->receive();
        pdf.write(kSeedDocument);
        s.documents->keep(pdf, e.id);
        // If the row can't be stored, the file just kept is dropped again, so no document is left
        // without its envelope. Envelopes from earlier rounds of the loop stay.
        try {
            s.store->insert_envelope(e);
        } catch (...) {
            s.documents->forget(e.id);
            throw;
        }
        // Sent half a minute after it was made. With "Created" this step is skipped and the
        // envelope stays a draft.
        if (status == "Sent")
            s.store->mark_sent(e.id, e.created + 30);
        ids.push_back(e.id);
    }
    answer_json(res, 200, {{"envelopes", ids}});
}

} // namespace

// The handlers registered here keep a reference to s, so it must outlive the server's last
// request.
void add_control_routes(ServerState& s) {
    // Wraps a handler so that it runs only after both checks pass; a new route needs this wrapper
    // to be protected. The handler is captured by copy, because the parameter is gone once the
    // wrapper has been returned.
    auto guarded = [&s](auto handler) {
        return [&s, handler](const httplib::Request& req, httplib::Response& res) {
            // Checked before the secret, so a caller from another machine gets a bare 403 and not
            // the hint about the header.
            if (!from_loopback(req)) {
                res.status = 403;
                return;
            }
            if (!holds_secret(s, req)) {
                res.status = 401;
                res.set_content(std::string("{\"error\":\"the control API needs the ") +
                                    kSecretHeader +
                                    " header with the secret in the file control_secret_file "
                                    "of the READY line\"}",
                                "application/json");
                return;
            }
            handler(req, res);
        };
    };
    s.https->Get("/_sim/log", guarded([&s](const httplib::Request&, httplib::Response& res) {
                     res.set_content(s.log->contents(), "application/x-ndjson");
                 }));
    s.https->Post(
        "/_sim/faults", guarded([&s](const httplib::Request& req, httplib::Response& res) {
            auto j = nlohmann::json::parse(req.body, nullptr, false);
            // Stays empty for malformed JSON, a missing or non-string kind and an unknown name
            // alike, so one test below covers them all.
            std::optional<FaultKind> kind;
            if (j.is_object() && j.contains("kind") && j["kind"].is_string())
                kind = fault_kind_from(j["kind"].get<std::string>());
            if (!kind) {
                res.status = 400;
                res.set_content("{\"error\":\"unknown or missing kind\"}", "application/json");
                return;
            }
            Fault f;
            f.kind = *kind;
            // j is known to be an object here, since kind was set, and j.value needs one. Left
            // out, the members give a count of one and no delay.
            f.count = j.value("count", 1);
            f.delay_ms = j.value("delay_ms", 0);
            f.operation = j.value("operation", std::string());
            f.reason = j.value("reason", std::string());
            s.faults.arm(f);
            res.set_content("{\"armed\":true}", "application/json");
        }));
    s.https->Post("/_sim/reset", guarded([&s](const httplib::Request&, httplib::Response& res) {
                      // Only the faults and the bandwidth go back to their starting state; the log
                      // and the stored envelopes are kept.
                      s.faults.clear();
                      s.request_bytes_per_second = s.options.settings.request_bytes_per_second;
                      res.set_content("{\"reset\":true}", "application/json");
                  }));
    s.https->Get(
        "/_sim/last_body", guarded([&s](const httplib::Request& req, httplib::Response& res) {
            // Kept with its secrets already redacted; the document's bytes stay.
            auto body = s.log->last_body(req.get_param_value("operation"));
            if (!body) {
                res.status = 404;
                return;
            }
            // Streamed straight from the kept bytes: no further copy.
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // httplib calls this after the handler has returned,
                                         // again and again with a growing offset until
                                         // body->size() bytes are sent, so the lambda holds its
                                         // own copy of body. An empty run returns false, which
                                         // ends the transfer where it could otherwise make no
                                         // progress.
                                         const std::string_view run = body->at(offset, length);
                                         return !run.empty() && sink.write(run.data(), run.size());
                                     });
        }));
    s.https->Post("/_sim/recipient",
                  guarded([&s](const httplib::Request& req, httplib::Response& res) {
                      recipient_call(s, req, res);
                  }));
    s.https->Post("/_sim/seed", guarded([&s](const httplib::Request& req, httplib::Response& res) {
                      seed_call(s, req, res);
                  }));
    s.https->Get("/_sim/envelope",
                 guarded([&s](const httplib::Request& req, httplib::Response& res) {
                     auto e = s.store->find_envelope(req.get_param_value("id"));
                     if (!e)
                         return answer_json(res, 404, {{"error", "unknown envelope"}});
                     answer_json(res, 200, envelope_json(*e));
                 }));
    s.https->Post(
        "/_sim/bandwidth", guarded([&s](const httplib::Request& req, httplib::Response& res) {
            auto j = nlohmann::json::parse(req.body, nullptr, false);
            if (!j.is_object() || !j.contains("request_bytes_per_second") ||
                !j["request_bytes_per_second"].is_number_integer() ||
                j["request_bytes_per_second"].get<std::int64_t>() < 0)
                return answer_json(res, 400, {{"error", "request_bytes_per_second: 0 or more"}});
            // Holds until the next call here or a /_sim/reset, which restores the configured
            // value. Zero is accepted, a negative number is not.
            s.request_bytes_per_second = j["request_bytes_per_second"].get<std::int64_t>();
            answer_json(res, 200,
                        {{"request_bytes_per_second", s.request_bytes_per_second.load()}});
        }));
    s.https->Get("/_sim/usage_reports",
                 guarded([&s](const httplib::Request&, httplib::Response& res) {
                     res.set_content(s.store->usage_reports().dump(), "application/json");
                 }));
}

} // namespace sim
