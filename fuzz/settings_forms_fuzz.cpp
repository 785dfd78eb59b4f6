// Feeds arbitrary values of the settings that have a form to the settings
// reader, one setting a file, and compares the verdict with a model of each
// form written as a regular expression (with the documented bounds that a
// regular expression would not say well: a host name's length, a port's range,
// a password counted in characters, not bytes).
//
// Input: byte 0 picks the setting; the rest is its value (UTF-8 text; a value
// that is not well-formed UTF-8 cannot be written into a JSON file and is
// skipped).
#include "fuzz_check.h"
#include "service/service_settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_dir;

void remove_folder() {
    std::remove((g_dir + "/docusign.json").c_str());
    ::rmdir(g_dir.c_str());
}

const std::string kGuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

// Each pattern is compiled once.
bool matches(const std::string& value, const std::string& pattern) {
    static std::map<std::string, std::regex> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end())
        it = compiled.emplace(pattern, std::regex(pattern)).first;
    return std::regex_match(value, it->second);
}

// UTF-8 characters, counted as the bytes that start one.
std::size_t characters(const std::string& value) {
    std::size_t n = 0;
    for (unsigned char c : value)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool host_and_port(const std::string& value) {
    static const std::regex form("([A-Za-z0-9.-]+)(:([0-9]{1,5}))?");
    std::smatch m;
    if (!std::regex_match(value, m, form))
        return false;
    if (m[1].length() > 253)
        return false;
    if (!m[3].matched)
        return true;
    const long port = std::strtol(m[3].str().c_str(), nullptr, 10);
    return port >= 1 && port <= 65535;
}

struct Form {
    const char* key;
    bool (*accepts)(const std::string&);
};

const Form kForms[] = {
    {"service_host",
     [](const std::string& v) { return v.size() <= 253 && matches(v, "[A-Za-z0-9.-]+"); }},
    {"api_path", [](const std::string& v) { return matches(v, "[^/\\s][^\\s]*"); }},
    {"credential_path", [](const std::string& v) { return matches(v, "[^/\\s][^\\s]*"); }},
    {"account_management_path", [](const std::string& v) { return matches(v, "[^/\\s][^\\s]*"); }},
    {"api_namespace", [](const std::string& v) { return matches(v, "http://[^/\\s]+/API/3\\.0"); }},
    {"api_action_base",
     [](const std::string& v) { return matches(v, "https://[^/\\s]+/API/3\\.0"); }},
    {"credential_namespace",
     [](const std::string& v) { return matches(v, "http://[^/\\s]+/API/Credential"); }},
    {"account_management_namespace",
     [](const std::string& v) { return matches(v, "http://[^/\\s]+/API/AccountManagement"); }},
    {"integrator_key",
     [](const std::string& v) { return matches(v, "\\[[A-Z]{4}-" + kGuid + "\\]"); }},
    {"login_api_user", [](const std::string& v) { return matches(v, kGuid); }},
    {"assertion_id", [](const std::string& v) { return matches(v, kGuid); }},
    {"pgp_identifier", [](const std::string& v) { return matches(v, kGuid); }},
    {"login_api_password",
     [](const std::string& v) { return characters(v) == 10 && matches(v, "[^\\r\\n]*"); }},
    {"distributor_password",
     [](const std::string& v) { return characters(v) == 10 && matches(v, "[^\\r\\n]*"); }},
    {"ws_nonce", [](const std::string& v) { return matches(v, "[A-Za-z0-9+/]{22}=="); }},
    {"distributor_code", [](const std::string& v) { return matches(v, "[A-Za-z]{5}"); }},
    {"referral_code", [](const std::string& v) { return matches(v, "[A-Za-z]{5}"); }},
    {"account_api_user", [](const std::string& v) { return matches(v, "[^@\\s]+@[^@\\s]+"); }},
    {"return_page_base_url",
     [](const std::string& v) { return matches(v, "http://[^/:\\s]+:[0-9]+/DocuSign/"); }},
    {"usage_report_url",
     [](const std::string& v) {
         return matches(v, "(https?://[^/\\s]+/desktop/reader/docusign\\.php)?");
     }},
    {"why_sign_up_host", host_and_port},
    // A CA file the settings name must be a regular file this process can read.
    {"ca_file",
     [](const std::string& v) {
         struct stat info {};
         return !v.empty() && v.find('\0') == std::string::npos && ::access(v.c_str(), R_OK) == 0 &&
                ::stat(v.c_str(), &info) == 0 && S_ISREG(info.st_mode);
     }},
    {"signed_copy",
     [](const std::string& v) { return matches(v, "with_certificate|document|off"); }},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/qv-fuzz-forms-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    g_dir = pattern;
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The library's regular expressions recurse once a character: long values
    // would only measure the stack.
    if (size < 1 || size > 1025)
        return 0;
    const Form& form = kForms[data[0] % std::size(kForms)];
    const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string file;
    try {
        file = nlohmann::json{{form.key, value}}.dump();
    } catch (const nlohmann::json::type_error&) {
        return 0; // not well-formed UTF-8
    }
    const std::string path = g_dir + "/docusign.json";
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(file.data(), 1, file.size(), f) == file.size());
    std::fclose(f);
    bool accepted = true;
    try {
        service::ServiceSettings::load(path);
    } catch (const service::SettingsError& e) {
        accepted = false;
        // The refusal names the file and the setting, never the value.
        const std::string message = e.what();
        FUZZ_CHECK(message.find(std::string("\"") + form.key + "\"") != std::string::npos);
    }
    if (accepted != form.accepts(value))
        std::fprintf(stderr, "%s: %s, the model %s\n", form.key, accepted ? "accepted" : "refused",
                     form.accepts(value) ? "accepts" : "refuses");
    FUZZ_CHECK(accepted == form.accepts(value));
    return 0;
}
