/*
 * Builds the service's options from the plug-in's defaults, the environment, the command line and
 * an optional settings file. `parse_options` reads all arguments first, then checks them, and only
 * then loads the file, so it makes no difference where `--settings` stands among them. The request
 * bandwidth limit can come from both places, and the command line's is applied last. Input that is
 * refused ends in an `OptionsError` whose message is meant for the user.
 */
#include "sim_options.h"

#include "service/service_settings.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace sim {
namespace {

// An unset variable reads as empty, since a `std::string` cannot be built from null. Callers
// therefore treat unset and empty alike.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int parse_port(const std::string& flag, const std::string& value) {
    try {
        std::size_t used = 0;
        // `used` exposes trailing text: "80x" converts to 80 but uses 2 of 3 characters, so it is
        // refused. Text that is no number, or too large for an `int`, makes `stoi` throw, and ends
        // in the same message as a port out of range.
        int port = std::stoi(value, &used);
        if (used == value.size() && port >= 0 && port < 65536)
            return port;
    } catch (const std::exception&) {
    }
    throw OptionsError(flag + " needs a port number from 0 to 65535, not \"" + value + "\"");
}

SimSettings default_settings() {
    // The plug-in's own defaults are the credentials this service knows, so
    // both always agree.
    const service::ServiceSettings plugin;
    // Fields not assigned below keep the defaults of `SimSettings` itself.
    SimSettings s;
    s.integrator_key = plugin.integrator_key;
    s.api_user = plugin.login_api_user;
    s.api_password = plugin.login_api_password;
    s.distributor_code = plugin.distributor_code;
    s.distributor_password = plugin.distributor_password;
    s.account_api_user = plugin.account_api_user;
    return s;
}

} // namespace

// The service's own variable is used as it stands, while the other two get the folder name
// appended. With only HOME set to /home/user, the result is
// /home/user/.local/share/quarvel-docusign-sim.
std::string default_data_dir() {
    std::string dir = env("QUARVEL_DOCUSIGN_SIM_DATA");
    if (!dir.empty())
        return dir;
    std::string base = env("XDG_DATA_HOME");
    if (base.empty())
        base = env("HOME") + "/.local/share";
    return base + "/quarvel-docusign-sim";
}

std::string usage_text() {
    return "usage: quarvel-docusign-sim [--data DIR] [--https-port N] [--return-port N]\n"
           "       [--report-port N] [--host-name NAME] [--settings FILE]\n"
           "       [--exit-on-stdin-eof] [--rogue-cert] [--request-bytes-per-second N]\n"
           "A port of 0 picks a free port. All servers listen on 127.0.0.1 only.\n";
}

// Overwrites only the settings the file names. Values are stored as they are read, so after a
// throw `s` may be partly changed; `parse_options` lets the exception pass and never returns such
// options. An unknown key is an error, so a misspelt one cannot go unnoticed.
void load_settings_file(const std::string& path, SimSettings& s) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw OptionsError(path + ": cannot read the settings file");
    // With exceptions turned off, malformed or empty input comes back as a discarded value, which
    // is reported below together with the file's path.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw OptionsError(path + ": the settings must be one JSON object");
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        const auto& v = it.value();
        auto want_text = [&](std::string& field) {
            if (!v.is_string())
                throw OptionsError(path + ": setting \"" + key + "\" must be a string");
            field = v.get<std::string>();
        };
        // Takes JSON integers only, so 1.5 and "10" are both refused. The minimum is 0 where zero
        // is a usable setting and 1 elsewhere.
        auto want_number = [&](auto& field, long long min) {
            if (!v.is_number_integer() || v.get<long long>() < min)
                throw OptionsError(path + ": setting \"" + key +
                                   "\" must be an integer of at least " + std::to_string(min));
            field = static_cast<std::remove_reference_t<decltype(field)>>(v.get<long long>());
        };
        if (key == "envelope_allowance")
            want_number(s.envelope_allowance, 0);
        else if (key == "max_document_bytes")
            want_number(s.max_document_bytes, 1);
        else if (key == "token_lifetime_seconds")
            want_number(s.token_lifetime_seconds, 1);
        else if (key == "status_page_size")
            want_number(s.status_page_size, 1);
        else if (key == "request_bytes_per_second")
            want_number(s.request_bytes_per_second, 0);
        else if (key == "wrong_password_as_fault") {
            // Only true and false pass; 0 and 1 are numbers in JSON.
            if (!v.is_boolean())
                throw OptionsError(path + ": setting \"" + key + "\" must be true or false");
            s.wrong_password_as_fault = v.get<bool>();
        } else if (key == "integrator_key")
            want_text(s.integrator_key);
        else if (key == "api_user")
            want_text(s.api_user);
        else if (key == "api_password")
            want_text(s.api_password);
        else if (key == "distributor_code")
            want_text(s.distributor_code);
        else if (key == "distributor_password")
            want_text(s.distributor_password);
        else if (key == "account_api_user")
            want_text(s.account_api_user);
        else
            throw OptionsError(path + ": unknown setting \"" + key + "\"");
    }
}

SimOptions parse_options(const std::vector<std::string>& args) {
    SimOptions o;
    o.settings = default_settings();
    o.data_dir = default_data_dir();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves `i` onto the value, and the loop's own step then goes past it: with "--data",
        // "/x", "--rogue-cert", `i` goes from 0 to 1 and then to 2. `a` still refers to the flag,
        // so messages name it correctly. A flag given twice keeps its last value.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw OptionsError(a + " needs a value");
            return args[++i];
        };
        if (a == "--data")
            o.data_dir = value();
        else if (a == "--https-port")
            o.https_port = parse_port(a, value());
        else if (a == "--return-port")
            o.return_port = parse_port(a, value());
        else if (a == "--report-port")
            o.report_port = parse_port(a, value());
        else if (a == "--host-name")
            o.host_name = value();
        else if (a == "--settings")
            o.settings_file = value();
        else if (a == "--exit-on-stdin-eof")
            o.exit_on_stdin_eof = true;
        else if (a == "--rogue-cert")
            o.rogue_cert = true;
        else if (a == "--request-bytes-per-second") {
            const std::string& v = value();
            char* end = nullptr;
            const long long n = std::strtoll(v.c_str(), &end, 10);
            // The empty check is needed because `end` also points at a terminator when there was
            // nothing to read.
            if (v.empty() || *end != '\0' || n < 0)
                throw OptionsError(a + " needs a number of bytes of at least 0");
            // Zero counts as given, so it replaces a limit from the settings file.
            o.request_bytes_per_second = n;
        } else
            throw OptionsError("unknown argument \"" + a + "\"");
    }
    if (o.host_name.empty() ||
        o.host_name.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
            std::string::npos)
        throw OptionsError("--host-name must be a host name");
    // `default_data_dir` never returns an empty path, so this catches `--data` with an empty
    // value.
    if (o.data_dir.empty())
        throw OptionsError("no data folder: give --data DIR");
    if (!o.settings_file.empty())
        load_settings_file(o.settings_file, o.settings);
    // The command line's limit wins over the settings file's.
    if (o.request_bytes_per_second >= 0)
        o.settings.request_bytes_per_second = o.request_bytes_per_second;
    return o;
}

} // namespace sim
