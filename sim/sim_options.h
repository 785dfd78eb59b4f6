// What the local service is told at start: the command line and the optional
// JSON settings file of the service itself.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

/// A command line or settings file that cannot be used; the message says why.
class OptionsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The service's own settings. The built-in credentials default to the
/// plug-in's defaults, so a plug-in with default settings is known here.
struct SimSettings {
    int envelope_allowance = 1000;                        ///< envelopes per account
    std::int64_t max_document_bytes = 25LL * 1024 * 1024; ///< decoded PDF size limit
    bool wrong_password_as_fault = true; ///< false: Login answers Success false instead
    int token_lifetime_seconds = 300;    ///< one-time URLs
    /// The most envelopes one RequestStatusesEx answer holds (DocuSign's page).
    int status_page_size = 1000;
    /// Request bodies are read at most this fast (bytes per second), 0: no limit.
    std::int64_t request_bytes_per_second = 0;
    std::string integrator_key; ///< with its square brackets
    std::string api_user;       ///< the API user id of Login's header
    std::string api_password;   ///< Login's header password (and NewAccount's)
    std::string distributor_code;
    std::string distributor_password;
    std::string account_api_user; ///< NewAccount's X-DocuSign-Authentication user
};

struct SimOptions {
    std::string data_dir;
    int https_port = 8443;
    int return_port = 8480;
    int report_port = 8481;
    std::string host_name = "localhost";
    std::string settings_file;
    bool exit_on_stdin_eof = false;
    bool rogue_cert = false;
    std::int64_t request_bytes_per_second = -1; ///< -1: as the settings say
    SimSettings settings;
};

/// The default data folder: $QUARVEL_DOCUSIGN_SIM_DATA, else
/// $XDG_DATA_HOME/quarvel-docusign-sim, else ~/.local/share/quarvel-docusign-sim.
std::string default_data_dir();

/// Parses the command line (argv without the program name) and reads the
/// settings file it names. Throws OptionsError.
SimOptions parse_options(const std::vector<std::string>& args);

/// Reads a settings file over `settings`: every key optional, unknown keys
/// and values of the wrong type are errors (secrets never appear in messages).
void load_settings_file(const std::string& path, SimSettings& settings);

/// The usage text.
std::string usage_text();

} // namespace sim
