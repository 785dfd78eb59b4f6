// The control API tests use: the request log, armed faults, the last body of
// an operation and the usage reports received. Only a caller on this machine
// holding the secret the service made at start gets an answer.
#include "server_state.h"

#include <openssl/crypto.h>

namespace sim {
namespace {

const char* const kSecretHeader = "X-Sim-Control-Secret";

bool holds_secret(const ServerState& s, const httplib::Request& req) {
    const std::string given = req.get_header_value(kSecretHeader);
    return !s.control_secret.empty() && given.size() == s.control_secret.size() &&
           CRYPTO_memcmp(given.data(), s.control_secret.data(), given.size()) == 0;
}

} // namespace

void add_control_routes(ServerState& s) {
    auto guarded = [&s](auto handler) {
        return [&s, handler](const httplib::Request& req, httplib::Response& res) {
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
            f.count = j.value("count", 1);
            f.delay_ms = j.value("delay_ms", 0);
            f.operation = j.value("operation", std::string());
            f.reason = j.value("reason", std::string());
            s.faults.arm(f);
            res.set_content("{\"armed\":true}", "application/json");
        }));
    s.https->Post("/_sim/reset", guarded([&s](const httplib::Request&, httplib::Response& res) {
                      s.faults.clear();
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
                                         return sink.write(body->data() + offset, length);
                                     });
        }));
    s.https->Get("/_sim/usage_reports",
                 guarded([&s](const httplib::Request&, httplib::Response& res) {
                     res.set_content(s.store->usage_reports().dump(), "application/json");
                 }));
}

} // namespace sim
