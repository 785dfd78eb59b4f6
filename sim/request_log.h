// The record of what the local service received, for tests: one JSON line per
// request in `<data>/requests.log`, secrets redacted and each body cut to a
// bounded prefix, and the last request body of each SOAP operation, kept in
// memory byte for byte except for its secrets (sharing the received text).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sim {

/// What `redact_body` does with a document's bytes.
enum class Documents {
    sized, ///< replaced by "(redacted N bytes)"
    kept,  ///< kept as they are
};

/// The most of a body one log line holds.
constexpr std::size_t kLoggedBodyLimit = 64 * 1024;

/// The body with every secret replaced by "(redacted)": the content of
/// password elements (wsse:Password, Password, MemberPassword,
/// DistributorPassword), and of PDFBytes as `documents` says. One pass, so a
/// 100 MB body costs one scan. A result that would pass `max_size` bytes
/// ends there with a note of how many bytes were left out.
std::string redact_body(std::string_view body, Documents documents = Documents::sized,
                        std::size_t max_size = std::string::npos);

/// A request body as `redact_body(body, Documents::kept)` gives it, without
/// a copy of the body: the redacted text up to the end of its last secret,
/// then the received body's own bytes (a document's Base64 is not copied).
class KeptBody {
  public:
    explicit KeptBody(std::shared_ptr<const std::string> body);

    std::size_t size() const;
    /// Up to `length` bytes from `offset` on, as one run (fewer where the
    /// redacted part ends).
    std::string_view at(std::size_t offset, std::size_t length) const;
    /// The whole text.
    std::string text() const;
    /// How much of the received body, from its start, this never reads: the
    /// part that holds the secrets, which the receiver may overwrite once it
    /// has answered.
    std::size_t secret_part() const { return m_tail_from; }

  private:
    std::shared_ptr<const std::string> m_body;
    std::string m_head;
    std::size_t m_tail_from = 0;
};

/// A body as a log line holds it: redacted and cut to `kLoggedBodyLimit`.
struct Redacted {
    std::string text;
};
Redacted redact_for_log(std::string_view body);

class RequestLog {
  public:
    explicit RequestLog(std::string path);

    /// Appends one line: {"time","server","method","path","soap_action",
    /// "operation","status","fault","body"} with the body redacted.
    void append(std::string_view server, std::string_view method, std::string_view path,
                std::string_view soap_action, std::string_view operation, int status,
                std::string_view fault, std::string_view body, nlohmann::json extra = {});
    /// The same with a body redacted beforehand.
    void append(std::string_view server, std::string_view method, std::string_view path,
                std::string_view soap_action, std::string_view operation, int status,
                std::string_view fault, const Redacted& body, nlohmann::json extra = {});
    /// The whole log file.
    std::string contents() const;

    /// Keeps `body`, its secrets redacted, as the last body of `operation`
    /// (replacing the previous one), sharing the received text; how much of
    /// it from its start holds secrets and is never read by the log (see
    /// KeptBody::secret_part).
    std::size_t keep_last_body(const std::string& operation,
                               std::shared_ptr<const std::string> body);
    /// The last body of `operation`, or null.
    std::shared_ptr<const KeptBody> last_body(const std::string& operation) const;

  private:
    std::string m_path;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const KeptBody>> m_last_bodies;
};

} // namespace sim
