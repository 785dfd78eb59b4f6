// Feeds arbitrary settings files to the settings reader. A file is either
// refused with SettingsError or gives settings that hold exactly the values it
// named. Secrets never show: the outcome for a file is the same when its secret
// values are swapped for others of the same form, and the description of the
// settings shows them as "(set)".
#include "fuzz_check.h"
#include "service/service_settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace {

using service::ServiceSettings;

// Every run rewrites three files in a folder of its own, removed at exit.
std::string g_dir;

std::string file_in_folder(const char* name) {
    return g_dir + "/" + name;
}

void remove_folder() {
    std::remove(file_in_folder("docusign.json").c_str());
    std::remove(file_in_folder("plain.json").c_str());
    std::remove(file_in_folder("twin.json").c_str());
    ::rmdir(g_dir.c_str());
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
}

const std::string* text_of(const ServiceSettings& s, const std::string& key) {
    static const std::pair<const char*, std::string ServiceSettings::*> kTexts[] = {
        {"service_host", &ServiceSettings::service_host},
        {"api_path", &ServiceSettings::api_path},
        {"credential_path", &ServiceSettings::credential_path},
        {"account_management_path", &ServiceSettings::account_management_path},
        {"api_namespace", &ServiceSettings::api_namespace},
        {"api_action_base", &ServiceSettings::api_action_base},
        {"credential_namespace", &ServiceSettings::credential_namespace},
        {"account_management_namespace", &ServiceSettings::account_management_namespace},
        {"integrator_key", &ServiceSettings::integrator_key},
        {"login_api_user", &ServiceSettings::login_api_user},
        {"login_api_password", &ServiceSettings::login_api_password},
        {"ws_nonce", &ServiceSettings::ws_nonce},
        {"assertion_id", &ServiceSettings::assertion_id},
        {"distributor_code", &ServiceSettings::distributor_code},
        {"referral_code", &ServiceSettings::referral_code},
        {"distributor_password", &ServiceSettings::distributor_password},
        {"pgp_identifier", &ServiceSettings::pgp_identifier},
        {"account_api_user", &ServiceSettings::account_api_user},
        {"return_page_base_url", &ServiceSettings::return_page_base_url},
        {"usage_report_url", &ServiceSettings::usage_report_url},
        {"why_sign_up_host", &ServiceSettings::why_sign_up_host},
        {"ca_file", &ServiceSettings::ca_file},
        {"signed_copy", &ServiceSettings::signed_copy},
    };
    for (const auto& [name, field] : kTexts)
        if (key == name)
            return &(s.*field);
    return nullptr;
}

const int* number_of(const ServiceSettings& s, const std::string& key) {
    if (key == "service_port")
        return &s.service_port;
    if (key == "connect_timeout_ms")
        return &s.connect_timeout_ms;
    if (key == "stall_timeout_ms")
        return &s.stall_timeout_ms;
    if (key == "exchange_timeout_ms")
        return &s.exchange_timeout_ms;
    if (key == "create_envelope_connect_timeout_ms")
        return &s.create_envelope_connect_timeout_ms;
    if (key == "create_envelope_timeout_ms")
        return &s.create_envelope_timeout_ms;
    if (key == "usage_report_connect_timeout_ms")
        return &s.usage_report_connect_timeout_ms;
    if (key == "usage_report_timeout_ms")
        return &s.usage_report_timeout_ms;
    if (key == "signed_copy_wait_ms")
        return &s.signed_copy_wait_ms;
    return nullptr;
}

constexpr const char* kSecrets[] = {"login_api_password", "distributor_password"};

// Another value of the same form: each character (the parser only lets well-formed
// UTF-8 through) replaced by one letter other than its first byte, and line
// breaks kept, so the value has as many characters and the same form as
// before, yet shares no character with it.
std::string other_value(const std::string& value) {
    std::string out;
    for (char c : value) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
            continue;
        out += (c == '\n' || c == '\r') ? c : c == 'x' ? 'y' : 'x';
    }
    return out;
}

struct Outcome {
    bool accepted = false;
    std::string text; ///< the error message, or the description
};

Outcome load(const std::string& path) {
    try {
        const ServiceSettings s = ServiceSettings::load(path);
        return {true, s.describe()};
    } catch (const service::SettingsError& e) {
        const std::string message = e.what();
        FUZZ_CHECK(message.compare(0, path.size(), path) == 0);
        return {false, message.substr(path.size())};
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where there is such a folder: rewriting a file on a disk file
    // system flushes it each time, which would make every run a disk write.
    std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/qv-fuzz-settings-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    g_dir = pattern;
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = file_in_folder("docusign.json");
    write_file(path, bytes);
    const Outcome outcome = load(path);

    // The same bytes read on their own.
    nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
    if (outcome.accepted) {
        FUZZ_CHECK(doc.is_object());
        const ServiceSettings s = ServiceSettings::load(path);
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (const std::string* t = text_of(s, it.key()))
                FUZZ_CHECK(it->is_string() && *t == it->get<std::string>());
            else if (const int* v = number_of(s, it.key()))
                FUZZ_CHECK(it->is_number_integer() && *v == it->get<long long>() && *v > 0);
            else
                FUZZ_CHECK(!"an unknown key was accepted");
        }
        FUZZ_CHECK(s.service_port > 0 && s.service_port < 65536);
        for (const char* key : kSecrets)
            FUZZ_CHECK(outcome.text.find(std::string(key) + " = (set)\n") != std::string::npos);
    }

    // Twin files: the settings as written out again in the same order, once as
    // they are and once with other secret values. Both must fare the same.
    nlohmann::ordered_json twin_doc = nlohmann::ordered_json::parse(bytes, nullptr, false);
    if (!twin_doc.is_object())
        return 0;
    bool any_secret = false;
    const std::string plain = file_in_folder("plain.json");
    write_file(plain, twin_doc.dump());
    for (const char* key : kSecrets) {
        auto it = twin_doc.find(key);
        if (it != twin_doc.end() && it->is_string() && !it->get<std::string>().empty()) {
            *it = other_value(it->get<std::string>());
            any_secret = true;
        }
    }
    if (!any_secret)
        return 0;
    const std::string twin = file_in_folder("twin.json");
    write_file(twin, twin_doc.dump());
    const Outcome plain_outcome = load(plain);
    const Outcome twin_outcome = load(twin);
    FUZZ_CHECK(twin_outcome.accepted == plain_outcome.accepted);
    if (twin_outcome.text != plain_outcome.text)
        std::fprintf(stderr, "file: %s\ntwin: %s\n", plain_outcome.text.c_str(),
                     twin_outcome.text.c_str());
    FUZZ_CHECK(twin_outcome.text == plain_outcome.text);
    return 0;
}
