// The record of what the local service received, for tests: one JSON line per
// request in `<data>/requests.log`, secrets redacted, and the exact bytes of
// the last request body of each SOAP operation, kept in memory.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sim {

/// The body with every secret replaced by "(redacted)": the content of
/// password elements (wsse:Password, Password, MemberPassword,
/// DistributorPassword) and of PDFBytes (replaced by "(redacted N bytes)").
/// One pass, so a 100 MB body costs one scan and a short result.
std::string redact_body(std::string_view body);

class RequestLog {
  public:
    explicit RequestLog(std::string path);

    /// Appends one line: {"time","server","method","path","soap_action",
    /// "operation","status","fault","body"} with the body redacted.
    void append(std::string_view server, std::string_view method, std::string_view path,
                std::string_view soap_action, std::string_view operation, int status,
                std::string_view fault, std::string_view body, nlohmann::json extra = {});
    /// The whole log file.
    std::string contents() const;

    /// Keeps `body` as the last body of `operation` (replacing the previous one).
    void keep_last_body(const std::string& operation, std::shared_ptr<const std::string> body);
    /// The last body of `operation`, or null.
    std::shared_ptr<const std::string> last_body(const std::string& operation) const;

  private:
    std::string m_path;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const std::string>> m_last_bodies;
};

} // namespace sim
