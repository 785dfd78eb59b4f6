#include "service/service_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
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

// The forms of the values, checked by hand: each looks at every character once,
// so a value of any length costs a loop, never a deep recursion.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_letter(char c) {
    return is_upper(c) || (c >= 'a' && c <= 'z');
}
bool is_lower_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f');
}
template <typename Pred> bool all_of(std::string_view v, Pred pred) {
    for (char c : v)
        if (!pred(c))
            return false;
    return true;
}
bool has_prefix(std::string_view v, std::string_view prefix) {
    return v.substr(0, prefix.size()) == prefix;
}

bool host_name(std::string_view v) {
    return !v.empty() && v.size() <= 253 &&
           all_of(v, [](char c) { return is_letter(c) || is_digit(c) || c == '.' || c == '-'; });
}

bool relative_path(std::string_view v) {
    return !v.empty() && v.front() != '/' && all_of(v, [](char c) { return !is_space(c); });
}

// scheme "://" authority path, where the authority is not empty and holds no
// slash or white space, and the path is exactly `path`.
bool uri_with_path(std::string_view v, std::string_view scheme, std::string_view path) {
    if (!has_prefix(v, scheme) || !has_prefix(v.substr(scheme.size()), "://"))
        return false;
    std::string_view rest = v.substr(scheme.size() + 3);
    if (rest.size() <= path.size() || rest.substr(rest.size() - path.size()) != path)
        return false;
    std::string_view authority = rest.substr(0, rest.size() - path.size());
    return all_of(authority, [](char c) { return c != '/' && !is_space(c); });
}

bool guid(std::string_view v) {
    if (v.size() != 36)
        return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? v[i] != '-' : !is_lower_hex(v[i]))
            return false;
    }
    return true;
}

bool integrator_key(std::string_view v) {
    return v.size() == 43 && v.front() == '[' && v.back() == ']' &&
           all_of(v.substr(1, 4), is_upper) && v[5] == '-' && guid(v.substr(6, 36));
}

// Exactly ten characters of UTF-8 text (not bytes), none of them a line break.
bool ten_characters(std::string_view v) {
    std::size_t characters = 0;
    for (char c : v) {
        if (c == '\n' || c == '\r')
            return false;
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    }
    return characters == 10;
}

bool base64_nonce(std::string_view v) {
    return v.size() == 24 && v.substr(22) == "==" && all_of(v.substr(0, 22), [](char c) {
               return is_letter(c) || is_digit(c) || c == '+' || c == '/';
           });
}

bool five_letters(std::string_view v) {
    return v.size() == 5 && all_of(v, is_letter);
}

bool email_address(std::string_view v) {
    const std::size_t at = v.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == v.size())
        return false;
    return all_of(v.substr(0, at), [](char c) { return !is_space(c); }) &&
           all_of(v.substr(at + 1), [](char c) { return c != '@' && !is_space(c); });
}

bool return_page_base(std::string_view v) {
    if (!uri_with_path(v, "http", "/DocuSign/"))
        return false;
    std::string_view authority = v.substr(7, v.size() - 7 - 10);
    const std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == authority.size())
        return false;
    return all_of(authority.substr(colon + 1), is_digit) &&
           authority.substr(0, colon).find(':') == std::string_view::npos;
}

// A host name with an optional ":port" (1 to 65535).
bool host_with_optional_port(std::string_view v) {
    const std::size_t colon = v.find(':');
    if (!host_name(v.substr(0, colon)))
        return false;
    if (colon == std::string_view::npos)
        return true;
    std::string_view port = v.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !all_of(port, is_digit))
        return false;
    int value = 0;
    for (char c : port)
        value = value * 10 + (c - '0');
    return value > 0 && value < 65536;
}

bool usage_report_address(std::string_view v) {
    constexpr std::string_view path = "/desktop/reader/docusign.php";
    return v.empty() || uri_with_path(v, "http", path) || uri_with_path(v, "https", path);
}

bool signed_copy_choice(std::string_view v) {
    return v == "with_certificate" || v == "document" || v == "off";
}

using Form = bool (*)(std::string_view);

struct Field {
    const char* key;
    std::string ServiceSettings::*text;
    int ServiceSettings::*number;
    Form form; // the form the value must have, or null
    const char* form_name;
    bool secret;
};

const std::vector<Field>& fields() {
    static const std::vector<Field>* table = [] {
        using S = ServiceSettings;
        return new std::vector<Field>{
            {"service_host", &S::service_host, nullptr, host_name, "a host name", false},
            {"service_port", nullptr, &S::service_port, nullptr, "a port", false},
            {"api_path", &S::api_path, nullptr, relative_path, "a path without leading slash",
             false},
            {"credential_path", &S::credential_path, nullptr, relative_path,
             "a path without leading slash", false},
            {"account_management_path", &S::account_management_path, nullptr, relative_path,
             "a path without leading slash", false},
            {"api_namespace", &S::api_namespace, nullptr,
             [](std::string_view v) { return uri_with_path(v, "http", "/API/3.0"); },
             "an http URI whose path is /API/3.0", false},
            {"api_action_base", &S::api_action_base, nullptr,
             [](std::string_view v) { return uri_with_path(v, "https", "/API/3.0"); },
             "an https URI whose path is /API/3.0", false},
            {"credential_namespace", &S::credential_namespace, nullptr,
             [](std::string_view v) { return uri_with_path(v, "http", "/API/Credential"); },
             "an http URI whose path is /API/Credential", false},
            {"account_management_namespace", &S::account_management_namespace, nullptr,
             [](std::string_view v) { return uri_with_path(v, "http", "/API/AccountManagement"); },
             "an http URI whose path is /API/AccountManagement", false},
            {"integrator_key", &S::integrator_key, nullptr, integrator_key,
             "[XXXX-guid] (43 characters)", false},
            {"login_api_user", &S::login_api_user, nullptr, guid, "a lower-case GUID", false},
            {"login_api_password", &S::login_api_password, nullptr, ten_characters, "10 characters",
             true},
            {"ws_nonce", &S::ws_nonce, nullptr, base64_nonce, "24 characters of Base64 (16 bytes)",
             false},
            {"assertion_id", &S::assertion_id, nullptr, guid, "a lower-case GUID", false},
            {"distributor_code", &S::distributor_code, nullptr, five_letters, "5 letters", false},
            {"referral_code", &S::referral_code, nullptr, five_letters, "5 letters", false},
            {"distributor_password", &S::distributor_password, nullptr, ten_characters,
             "10 characters", true},
            {"pgp_identifier", &S::pgp_identifier, nullptr, guid, "a lower-case GUID", false},
            {"account_api_user", &S::account_api_user, nullptr, email_address, "an e-mail address",
             false},
            {"return_page_base_url", &S::return_page_base_url, nullptr, return_page_base,
             "an http URL with a port whose path is /DocuSign/", false},
            {"usage_report_url", &S::usage_report_url, nullptr, usage_report_address,
             "an http URL whose path is /desktop/reader/docusign.php, or empty", false},
            {"why_sign_up_host", &S::why_sign_up_host, nullptr, host_with_optional_port,
             "a host name with an optional :port", false},
            {"ca_file", &S::ca_file, nullptr, nullptr, "a file path", false},
            {"connect_timeout_ms", nullptr, &S::connect_timeout_ms, nullptr, "milliseconds", false},
            {"stall_timeout_ms", nullptr, &S::stall_timeout_ms, nullptr, "milliseconds", false},
            {"exchange_timeout_ms", nullptr, &S::exchange_timeout_ms, nullptr, "milliseconds",
             false},
            {"create_envelope_connect_timeout_ms", nullptr, &S::create_envelope_connect_timeout_ms,
             nullptr, "milliseconds", false},
            {"create_envelope_timeout_ms", nullptr, &S::create_envelope_timeout_ms, nullptr,
             "milliseconds", false},
            {"usage_report_connect_timeout_ms", nullptr, &S::usage_report_connect_timeout_ms,
             nullptr, "milliseconds", false},
            {"usage_report_timeout_ms", nullptr, &S::usage_report_timeout_ms, nullptr,
             "milliseconds", false},
            {"signed_copy", &S::signed_copy, nullptr, signed_copy_choice,
             "\"with_certificate\", \"document\" or \"off\"", false},
            {"signed_copy_wait_ms", nullptr, &S::signed_copy_wait_ms, nullptr, "milliseconds",
             false},
            {"max_document_mb", nullptr, &S::max_document_mb, nullptr, "MB (2^20 bytes)", false},
        };
    }();
    return *table;
}

const Field* find_field(std::string_view key) {
    for (const auto& f : fields())
        if (key == f.key)
            return &f;
    return nullptr;
}

using Kind = SettingsProblem::Kind;

// Line and column (1-based) of the byte at `offset` of `text`.
void place_of(std::string_view text, std::size_t offset, SettingsProblem& problem) {
    offset = std::min(offset, text.size());
    int line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    problem.line = line;
    problem.column = static_cast<int>(offset - line_start) + 1;
}

// Where each key of the file stands, found as the reader meets the keys: the
// text `"key"` followed by a colon, searched from after the previous key.
class KeyPlaces {
  public:
    explicit KeyPlaces(std::string_view text) : m_text(text) {}
    void met(const std::string& key) {
        const std::string quoted = "\"" + key + "\"";
        for (std::size_t at = m_text.find(quoted, m_cursor); at != std::string_view::npos;
             at = m_text.find(quoted, at + 1)) {
            std::size_t after = at + quoted.size();
            while (after < m_text.size() && is_space(m_text[after]))
                ++after;
            if (after < m_text.size() && m_text[after] == ':') {
                m_places.emplace_back(key, at);
                m_cursor = after + 1;
                return;
            }
        }
    }
    // Fills in the line and column of `key`'s last appearance, when it appears.
    void place(const std::string& key, SettingsProblem& problem) const {
        for (auto it = m_places.rbegin(); it != m_places.rend(); ++it)
            if (it->first == key) {
                place_of(m_text, it->second, problem);
                return;
            }
    }

  private:
    std::string_view m_text;
    std::size_t m_cursor = 0;
    std::vector<std::pair<std::string, std::size_t>> m_places;
};

[[noreturn]] void refuse(Kind kind, const std::string& origin, const std::string& key,
                         std::string detail, const KeyPlaces* places) {
    SettingsProblem problem;
    problem.kind = kind;
    problem.file = origin;
    problem.key = key;
    problem.detail = std::move(detail);
    if (places && !key.empty())
        places->place(key, problem);
    throw SettingsError(std::move(problem));
}

// A CA file must be a regular file this process can read: otherwise every
// exchange would fail as if the connection were missing.
void check_ca_file(const std::string& ca_file, const std::string& origin, const KeyPlaces* places) {
    std::FILE* f = std::fopen(ca_file.c_str(), "rb");
    if (!f)
        refuse(Kind::ca_file_unusable, origin, "ca_file",
               "\"" + ca_file + "\" (" + std::strerror(errno) + ")", places);
    struct stat info {};
    const bool regular = ::fstat(::fileno(f), &info) == 0 && S_ISREG(info.st_mode);
    std::fclose(f);
    if (!regular)
        refuse(Kind::ca_file_unusable, origin, "ca_file",
               "\"" + ca_file + "\" (" + std::strerror(EISDIR) + ")", places);
}

void check(const ServiceSettings& s, const std::string& origin, const KeyPlaces* places) {
    for (const auto& f : fields()) {
        if (f.text && f.form && !f.form(s.*(f.text)))
            refuse(Kind::wrong_form, origin, f.key, f.form_name, places);
        if (f.number) {
            int v = s.*(f.number);
            const bool port = f.number == &ServiceSettings::service_port;
            bool ok = port ? (v > 0 && v < 65536) : v > 0;
            if (!ok)
                refuse(Kind::out_of_range, origin, f.key,
                       std::string(f.form_name) + " greater than zero" +
                           (port ? " and below 65536" : ""),
                       places);
        }
    }
}

// Reads the settings object straight into the settings as the parser meets it,
// so that every fault, down to a number the parser cannot hold, is known
// together with the key whose value it is. The first fault ends the reading.
class SettingsReader final : public nlohmann::json_sax<json> {
  public:
    SettingsReader(ServiceSettings& settings, std::string_view text)
        : m_settings(settings), m_text(text), m_places(text) {}

    /// The first fault met; its kind is meaningful only when `faulty()`.
    const SettingsProblem& fault() const { return m_fault; }
    bool faulty() const { return m_faulty; }
    const KeyPlaces& places() const { return m_places; }
    /// Whether the file set `key` (the last value given counts).
    bool gave(std::string_view key) const {
        for (const auto& k : m_given)
            if (k == key)
                return true;
        return false;
    }

    bool null() override { return wrong_type(); }
    bool boolean(bool) override { return wrong_type(); }
    bool number_integer(number_integer_t v) override { return number(v < 0 ? -1 : v, v < 0); }
    bool number_unsigned(number_unsigned_t v) override {
        return number(v > 0x7fffffffu ? -1 : static_cast<long long>(v), false);
    }
    bool number_float(number_float_t, const string_t&) override { return wrong_type(); }
    bool binary(binary_t&) override { return wrong_type(); }
    bool string(string_t& v) override {
        if (!value_allowed())
            return false;
        if (!m_field->text)
            return wrong_type();
        m_settings.*(m_field->text) = std::move(v);
        m_given.emplace_back(m_field->key);
        m_field = nullptr;
        return true;
    }
    bool start_object(std::size_t) override {
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        return wrong_type();
    }
    bool key(string_t& k) override {
        m_places.met(k);
        m_field = find_field(k);
        if (!m_field)
            return fail(Kind::unknown_key, k);
        return true;
    }
    bool end_object() override {
        m_depth = 0;
        return true;
    }
    bool start_array(std::size_t) override { return wrong_type(); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        if (m_faulty)
            return false;
        constexpr int kNumberOverflow = 406;
        // The parser counts the characters read, the faulty one included.
        const std::size_t at = position > 0 ? position - 1 : 0;
        if (m_field && e.id == kNumberOverflow)
            return fail(Kind::out_of_range, m_field->key, at);
        return fail(Kind::not_json, m_field ? m_field->key : std::string(), at);
    }

  private:
    // A fault at the current key (its place), or at `offset` when given.
    bool fail(Kind kind, const std::string& key, std::size_t offset = std::string::npos) {
        if (m_faulty)
            return false;
        m_faulty = true;
        m_fault.kind = kind;
        m_fault.key = key;
        if (offset != std::string::npos)
            place_of(m_text, offset, m_fault);
        else if (!key.empty())
            m_places.place(key, m_fault);
        return false;
    }
    bool value_allowed() {
        if (m_depth == 0)
            return fail(Kind::not_an_object, {}, 0);
        return true;
    }
    bool wrong_type() {
        if (!value_allowed())
            return false;
        return fail(m_field->text ? Kind::needs_text : Kind::needs_integer, m_field->key);
    }
    bool number(long long v, bool negative) {
        if (!value_allowed())
            return false;
        if (!m_field->number)
            return wrong_type();
        if (negative || v < 0 || v > 0x7fffffff)
            return fail(Kind::out_of_range, m_field->key);
        m_settings.*(m_field->number) = static_cast<int>(v);
        m_given.emplace_back(m_field->key);
        m_field = nullptr;
        return true;
    }

    ServiceSettings& m_settings;
    std::string_view m_text;
    KeyPlaces m_places;
    const Field* m_field = nullptr; // the key whose value comes next
    int m_depth = 0;
    bool m_faulty = false;
    SettingsProblem m_fault;
    std::vector<std::string> m_given;
};

enum class FileRead { read, missing };

// The whole file as bytes; a file that cannot be read is a settings error
// naming it, whatever the reason.
FileRead read_file(const std::string& path, std::string& contents) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT)
            return FileRead::missing;
        refuse(Kind::file_unreadable, path, {}, std::strerror(errno), nullptr);
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    struct stat info {};
    if (::fstat(::fileno(f), &info) != 0 || !S_ISREG(info.st_mode))
        refuse(Kind::not_a_file, path, {}, {}, nullptr);
    char chunk[8192];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        contents.append(chunk, n);
    if (std::ferror(f))
        refuse(Kind::file_unreadable, path, {}, std::strerror(errno), nullptr);
    return FileRead::read;
}

std::mutex g_mutex;
bool g_forgotten = false; // the next current() reads the file again
// Every generation of settings stays alive for the life of the process, so a
// reference handed out by current() never dangles when the settings are replaced.
std::vector<std::unique_ptr<ServiceSettings>>& generations() {
    static auto* g = new std::vector<std::unique_ptr<ServiceSettings>>;
    return *g;
}

} // namespace

namespace {

std::string problem_text(const SettingsProblem& p) {
    const std::string key = "\"" + p.key + "\"";
    switch (p.kind) {
    case Kind::not_json:
        return p.key.empty() ? "not valid JSON" : "setting " + key + " is not valid JSON";
    case Kind::not_an_object:
        return "the settings must be one JSON object";
    case Kind::unknown_key:
        return "unknown setting " + key;
    case Kind::needs_text:
        return "setting " + key + " must be a string";
    case Kind::needs_integer:
        return "setting " + key + " must be an integer";
    case Kind::out_of_range:
        return "setting " + key + " is out of range" +
               (p.detail.empty() ? std::string() : "; it must be " + p.detail);
    case Kind::wrong_form:
        return "setting " + key + " must be " + p.detail;
    case Kind::file_unreadable:
        return "the settings file cannot be read (" + p.detail + ")";
    case Kind::file_missing:
        return "the settings file does not exist";
    case Kind::not_a_file:
        return "is not a settings file (it is a folder or a device)";
    case Kind::ca_file_unusable:
        return "setting " + key + " names no readable CA file: " + p.detail;
    }
    return "unusable";
}

std::string message_of(const SettingsProblem& p) {
    std::string text = p.file;
    if (p.line > 0)
        text += ", line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
    return text + ": " + problem_text(p);
}

} // namespace

SettingsError::SettingsError(SettingsProblem problem)
    : std::runtime_error(message_of(problem)), m_problem(std::move(problem)) {}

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

ServiceSettings ServiceSettings::load_configured() {
    const std::string named = env_or_empty("QUARVEL_DOCUSIGN_SETTINGS");
    if (!named.empty())
        return load(named, MissingFile::is_an_error);
    return load(file_path(), MissingFile::means_defaults);
}

ServiceSettings ServiceSettings::load(const std::string& path, MissingFile missing) {
    ServiceSettings s;
    s.ca_file = default_sim_data_dir() + "/ca.pem";
    std::string contents;
    switch (read_file(path, contents)) {
    case FileRead::missing:
        switch (missing) {
        case MissingFile::means_defaults:
            break;
        case MissingFile::is_an_error:
            refuse(Kind::file_missing, path, {}, {}, nullptr);
        }
        break;
    case FileRead::read: {
        SettingsReader reader(s, contents);
        const bool complete = json::sax_parse(contents, &reader);
        if (!complete || reader.faulty()) {
            SettingsProblem problem = reader.fault();
            if (!reader.faulty())
                problem.kind = Kind::not_json;
            problem.file = path;
            throw SettingsError(std::move(problem));
        }
        check(s, path, &reader.places());
        // The default CA file belongs to the local service and appears when it
        // first runs; a CA file the user named must be there.
        if (reader.gave("ca_file"))
            check_ca_file(s.ca_file, path, &reader.places());
        return s;
    }
    }
    check(s, path, nullptr);
    return s;
}

const ServiceSettings& ServiceSettings::current() {
    std::lock_guard lock(g_mutex);
    auto& g = generations();
    if (g.empty() || g_forgotten) {
        g.push_back(std::make_unique<ServiceSettings>(load_configured()));
        g_forgotten = false;
    }
    return *g.back();
}

void ServiceSettings::forget_current() {
    std::lock_guard lock(g_mutex);
    g_forgotten = true;
}

void ServiceSettings::reload() {
    auto fresh = std::make_unique<ServiceSettings>(load_configured());
    std::lock_guard lock(g_mutex);
    generations().push_back(std::move(fresh));
}

void ServiceSettings::set_current(const ServiceSettings& settings) {
    std::lock_guard lock(g_mutex);
    g_forgotten = false;
    generations().push_back(std::make_unique<ServiceSettings>(settings));
}

SignedCopy ServiceSettings::signed_copy_kind() const {
    if (signed_copy == "document")
        return SignedCopy::document;
    if (signed_copy == "off")
        return SignedCopy::off;
    return SignedCopy::with_certificate;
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
