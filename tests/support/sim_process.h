// A test's own instance of the local service: starts quarvel-docusign-sim in
// a fresh temporary data folder on free loopback ports, waits for it to be
// ready, and talks to its control API with the secret the instance made. The
// process stops when this object is destroyed, and by itself when the test
// program ends (its stdin closes).
#pragma once

#include "service/service_settings.h"

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv_test {

/// One HTTP answer as a test sees it. `status` is 0 when the exchange failed
/// (no connection, TLS refused, connection dropped).
struct HttpResult {
    int status = 0;
    std::string body;
    std::multimap<std::string, std::string> headers;
    std::string error; ///< the transport failure, when status is 0
};

class SimProcess {
  public:
    struct Options {
        std::vector<std::string> extra_args; ///< e.g. {"--rogue-cert"}
        nlohmann::json settings;             ///< the service's settings file, if an object
    };

    /// Starts the service and waits (at most 20 s) for its READY line; throws
    /// std::runtime_error saying what went wrong otherwise.
    SimProcess();
    explicit SimProcess(Options options);
    /// Stops the service: SIGTERM, then SIGKILL after a deadline; removes the
    /// data folder.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    /// One instance per test program, started on first use.
    static SimProcess& shared();

    int https_port() const { return m_https_port; }
    int return_port() const { return m_return_port; }
    int report_port() const { return m_report_port; }
    const std::string& ca_file() const { return m_ca_file; }
    const std::string& data_dir() const { return m_data_dir; }
    pid_t pid() const { return m_pid; }
    /// The secret the control API asks for, read from the file the READY
    /// line names.
    const std::string& control_secret() const { return m_control_secret; }

    enum class Ending { sigterm, sigint, stdin_closed };
    /// Stops the service the given way and waits (at most 20 s, then
    /// SIGKILL) for it; the wait status. The data folder stays until the
    /// object is destroyed.
    int end(Ending how);

    /// Arms a fault (kind: delay, stall, reset, status500_with_reason,
    /// status500_without_reason, status200_without_result, oversized) for the
    /// next `count` SOAP requests of `operation` (empty: any operation).
    void arm_fault(const std::string& kind, int count = 1, const std::string& operation = "",
                   int delay_ms = 0);
    /// Clears every armed fault.
    void reset_faults();
    /// The request log, one parsed JSON object per request.
    std::vector<nlohmann::json> request_log() const;
    /// The last request body of `operation`, byte for byte except for its
    /// secrets, redacted as in the log (the document's bytes are kept).
    std::optional<std::string> last_body(const std::string& operation) const;
    /// The usage reports received: [{"email","action","time","headers"}...].
    nlohmann::json usage_reports() const;
    /// Follows the activation link of the mail sent to `email`; true when the
    /// service accepted it.
    bool activate_pending(const std::string& email) const;

    /// The plug-in's default settings pointed at this instance.
    service::ServiceSettings settings_for_client() const;

    /// HTTPS requests to this instance, checking its certificate with the CA
    /// file. `path` starts with "/".
    HttpResult https_get(const std::string& path,
                         const std::multimap<std::string, std::string>& headers = {}) const;
    HttpResult https_post(const std::string& path, const std::string& body,
                          const std::string& content_type,
                          const std::multimap<std::string, std::string>& headers = {}) const;
    /// A SOAP POST as the plug-in sends it (text/xml, the SOAPAction quoted by
    /// the caller as it wants it on the wire).
    HttpResult post_soap(const std::string& path, const std::string& soap_action,
                         const std::string& body,
                         const std::multimap<std::string, std::string>& extra_headers = {}) const;
    /// Plain HTTP GET to one of the loopback HTTP servers.
    static HttpResult http_get(int port, const std::string& path_and_query);

  private:
    void start(const Options& options);
    void stop();
    /// The headers of a control API request.
    std::multimap<std::string, std::string> control_headers() const;

    pid_t m_pid = -1;
    int m_stdin_fd = -1;
    int m_https_port = 0;
    int m_return_port = 0;
    int m_report_port = 0;
    std::string m_ca_file;
    std::string m_data_dir;
    std::string m_control_secret;
};

/// The folder of the service's published WSDLs ($QV_SHARED_DIR/service).
std::string wsdl_dir();

/// How a run of the service that was not meant to get ready ended.
struct SimRun {
    int status = -1;    ///< the wait status (killed after the time limit)
    std::string output; ///< what it wrote to stdout
    std::string errors; ///< what it wrote to stderr
};

/// Runs the service with `args` (after the binary's name) in a fresh data folder
/// and stdin closed, until it ends by itself or `limit` has passed (then it is
/// killed); for starts that must fail.
SimRun run_sim_to_end(const std::vector<std::string>& args, std::chrono::seconds limit);

} // namespace qv_test
