#include "platform/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // No HOME in the environment: the account's own entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The value of `"…"`, its backslash escapes undone; false when it is not one
// quoted text.
bool unquote(std::string_view value, std::string& out) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return false;
    value = value.substr(1, value.size() - 2);
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"')
            return false;
        if (value[i] == '\\') {
            if (++i == value.size())
                return false;
        }
        out.push_back(value[i]);
    }
    return true;
}

} // namespace

std::filesystem::path user_dir_from_text(std::string_view text, std::string_view key,
                                         const std::filesystem::path& home) {
    std::filesystem::path found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key)
            continue;
        std::string value;
        if (!unquote(trimmed(line.substr(equals + 1)), value))
            continue;
        constexpr std::string_view kHome = "$HOME";
        if (value.starts_with(kHome) &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            if (home.empty())
                continue;
            std::string rest = value.substr(kHome.size());
            while (!rest.empty() && rest.front() == '/')
                rest.erase(0, 1);
            found = rest.empty() ? home : home / rest;
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    return found;
}

std::filesystem::path user_documents_dir() {
    const std::filesystem::path home = home_dir();
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
        config = xdg;
    else if (!home.empty())
        config = home / ".config";
    if (!config.empty()) {
        std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            std::filesystem::path named = user_dir_from_text(text.str(), "XDG_DOCUMENTS_DIR", home);
            if (!named.empty())
                return named;
        }
    }
    if (home.empty())
        return {};
    return home / "Documents";
}

} // namespace platform
