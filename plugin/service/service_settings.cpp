#include "service/service_settings.h"

// GCC 12 reports a false -Wmaybe-uninitialized inside <regex> when built with the
// sanitizers; the warning is about the library's own state, not this file's.
// Clang has no such warning (and would refuse the unknown name).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <vector>

namespace service {
namespace {

using nlohmann::json;

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home_relative(const char* xdg, const char* fallback) {
    std::string base = env_or_empty(xdg);
    if (base.empty())
        base = env_or_empty("HOME") + fallback;
    return base;
}

struct Field {
    const char* key;
    std::string ServiceSettings::*text;
    int ServiceSettings::*number;
    const char* form; // regular expression the value must match, or null
    const char* form_name;
    bool secret;
};

const char* const kGuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

const std::vector<Field>& fields() {
    static const std::vector<Field>* table = [] {
        using S = ServiceSettings;
        static const std::string guid = kGuid;
        static const std::string key = "\\[[A-Z]{4}-" + guid + "\\]";
        return new std::vector<Field>{
            {"service_host", &S::service_host, nullptr, "[A-Za-z0-9.-]+", "a host name", false},
            {"service_port", nullptr, &S::service_port, nullptr, "a port", false},
            {"api_path", &S::api_path, nullptr, "[^/\\s][^\\s]*", "a path without leading slash", false},
            {"credential_path", &S::credential_path, nullptr, "[^/\\s][^\\s]*", "a path without leading slash", false},
            {"account_management_path", &S::account_management_path, nullptr, "[^/\\s][^\\s]*", "a path without leading slash", false},
            {"api_namespace", &S::api_namespace, nullptr, "http://[^/\\s]+/API/3\\.0", "an http URI whose path is /API/3.0", false},
            {"api_action_base", &S::api_action_base, nullptr, "https://[^/\\s]+/API/3\\.0", "an https URI whose path is /API/3.0", false},
            {"credential_namespace", &S::credential_namespace, nullptr, "http://[^/\\s]+/API/Credential", "an http URI whose path is /API/Credential", false},
            {"account_management_namespace", &S::account_management_namespace, nullptr, "http://[^/\\s]+/API/AccountManagement", "an http URI whose path is /API/AccountManagement", false},
            {"integrator_key", &S::integrator_key, nullptr, key.c_str(), "[XXXX-guid] (43 characters)", false},
            {"login_api_user", &S::login_api_user, nullptr, guid.c_str(), "a lower-case GUID", false},
            {"login_api_password", &S::login_api_password, nullptr, ".{10}", "10 characters", true},
            {"ws_nonce", &S::ws_nonce, nullptr, "[A-Za-z0-9+/]{22}==", "24 characters of Base64 (16 bytes)", false},
            {"assertion_id", &S::assertion_id, nullptr, guid.c_str(), "a lower-case GUID", false},
            {"distributor_code", &S::distributor_code, nullptr, "[A-Za-z]{5}", "5 letters", false},
            {"referral_code", &S::referral_code, nullptr, "[A-Za-z]{5}", "5 letters", false},
            {"distributor_password", &S::distributor_password, nullptr, ".{10}", "10 characters", true},
            {"pgp_identifier", &S::pgp_identifier, nullptr, guid.c_str(), "a lower-case GUID", false},
            {"account_api_user", &S::account_api_user, nullptr, "[^@\\s]+@[^@\\s]+", "an e-mail address", false},
            {"return_page_base_url", &S::return_page_base_url, nullptr, "http://[^/:\\s]+:[0-9]+/DocuSign/", "an http URL with a port whose path is /DocuSign/", false},
            {"usage_report_url", &S::usage_report_url, nullptr, "(https?://[^/\\s]+/desktop/reader/docusign\\.php)?", "an http URL whose path is /desktop/reader/docusign.php, or empty", false},
            {"ca_file", &S::ca_file, nullptr, nullptr, "a file path", false},
            {"connect_timeout_ms", nullptr, &S::connect_timeout_ms, nullptr, "milliseconds", false},
            {"stall_timeout_ms", nullptr, &S::stall_timeout_ms, nullptr, "milliseconds", false},
            {"create_envelope_connect_timeout_ms", nullptr, &S::create_envelope_connect_timeout_ms, nullptr, "milliseconds", false},
        };
    }();
    return *table;
}

void check(const ServiceSettings& s, const std::string& origin) {
    for (const auto& f : fields()) {
        if (f.text && f.form && !std::regex_match(s.*(f.text), std::regex(f.form)))
            throw SettingsError(origin + ": setting \"" + f.key + "\" must be " + f.form_name);
        if (f.number) {
            int v = s.*(f.number);
            bool ok = (f.number == &ServiceSettings::service_port) ? (v > 0 && v < 65536) : v > 0;
            if (!ok)
                throw SettingsError(origin + ": setting \"" + f.key + "\" must be " + f.form_name +
                                    " greater than zero" +
                                    (f.number == &ServiceSettings::service_port ? " and below 65536" : ""));
        }
    }
}

std::mutex g_mutex;
// Every generation of settings stays alive for the life of the process, so a
// reference handed out by current() never dangles when the settings are replaced.
std::vector<std::unique_ptr<ServiceSettings>>& generations() {
    static auto* g = new std::vector<std::unique_ptr<ServiceSettings>>;
    return *g;
}

} // namespace

std::string ServiceSettings::file_path() {
    std::string p = env_or_empty("QUARVEL_DOCUSIGN_SETTINGS");
    if (!p.empty())
        return p;
    return home_relative("XDG_CONFIG_HOME", "/.config") + "/quarvel/docusign.json";
}

std::string ServiceSettings::default_sim_data_dir() {
    std::string p = env_or_empty("QUARVEL_DOCUSIGN_SIM_DATA");
    if (!p.empty())
        return p;
    return home_relative("XDG_DATA_HOME", "/.local/share") + "/quarvel-docusign-sim";
}

ServiceSettings ServiceSettings::load(const std::string& path) {
    ServiceSettings s;
    s.ca_file = default_sim_data_dir() + "/ca.pem";
    std::ifstream in(path, std::ios::binary);
    if (in) {
        json doc;
        try {
            doc = json::parse(in);
        } catch (const json::parse_error& e) {
            throw SettingsError(path + ": not valid JSON (byte " + std::to_string(e.byte) + ")");
        }
        if (!doc.is_object())
            throw SettingsError(path + ": the settings must be one JSON object");
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            const Field* field = nullptr;
            for (const auto& f : fields())
                if (it.key() == f.key)
                    field = &f;
            if (!field)
                throw SettingsError(path + ": unknown setting \"" + it.key() + "\"");
            if (field->text) {
                if (!it.value().is_string())
                    throw SettingsError(path + ": setting \"" + it.key() + "\" must be a string");
                s.*(field->text) = it.value().get<std::string>();
            } else {
                if (!it.value().is_number_integer())
                    throw SettingsError(path + ": setting \"" + it.key() + "\" must be an integer");
                auto v = it.value().get<long long>();
                if (v < 0 || v > 0x7fffffff)
                    throw SettingsError(path + ": setting \"" + it.key() + "\" is out of range");
                s.*(field->number) = static_cast<int>(v);
            }
        }
    }
    check(s, path);
    return s;
}

const ServiceSettings& ServiceSettings::current() {
    std::lock_guard lock(g_mutex);
    auto& g = generations();
    if (g.empty())
        g.push_back(std::make_unique<ServiceSettings>(load(file_path())));
    return *g.back();
}

void ServiceSettings::reload() {
    auto fresh = std::make_unique<ServiceSettings>(load(file_path()));
    std::lock_guard lock(g_mutex);
    generations().push_back(std::move(fresh));
}

void ServiceSettings::set_current(const ServiceSettings& settings) {
    std::lock_guard lock(g_mutex);
    generations().push_back(std::make_unique<ServiceSettings>(settings));
}

std::string ServiceSettings::describe() const {
    std::ostringstream out;
    for (const auto& f : fields()) {
        out << f.key << " = ";
        if (f.secret)
            out << "(set)";
        else if (f.text)
            out << this->*(f.text);
        else
            out << this->*(f.number);
        out << '\n';
    }
    return out.str();
}

} // namespace service
