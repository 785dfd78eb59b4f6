#include "ceremony.h"

#include <array>

namespace sim {
namespace {

constexpr std::array kSigningExits{
    CeremonyExit{"finish", "Finish", "OnSigningComplete", "signing_complete"},
    CeremonyExit{"finish-later", "Finish Later", "OnCancel", "cancel"},
    CeremonyExit{"decline", "Decline to Sign", "OnDecline", "decline"},
    CeremonyExit{"fax", "Print and Fax", "OnFaxPending", "fax_pending"},
    CeremonyExit{"timeout", "Let the session time out", "OnSessionTimeout", "session_timeout"},
    CeremonyExit{"exception", "Cause an exception", "OnException", "exception"},
    CeremonyExit{"access-code", "Fail the access code", "OnAccessCodeFailed", "access_code_failed"},
    CeremonyExit{"id-check", "Fail the ID check", "OnIdCheckFailed", "id_check_failed"},
};

constexpr CeremonyExit kViewingExit{"close", "Close", "OnViewingComplete", "viewing_complete"};
constexpr CeremonyExit kExpiredLinkExit{"", "", "OnTTLExpired", "ttl_expired"};

// A discarded draft is not named: the real console leaves envelopeId off on Cancel.
constexpr std::array kConsoleExits{
    CeremonyExit{"send", "Send", "ReturnURL", "Send", true},
    CeremonyExit{"save", "Save Draft", "ReturnURL", "Save", true},
    CeremonyExit{"discard", "Discard", "ReturnURL", "Cancel", false},
    CeremonyExit{"error", "Cause an error", "ReturnURL", "Error", true},
    CeremonyExit{"session-end", "End the session", "ReturnURL", "SessionEnd", true},
};

bool url_safe(unsigned char c) {
    // RFC 3986 unreserved and reserved characters, and "%" of an escape.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

void append_escape(std::string& out, unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

} // namespace

std::span<const CeremonyExit> signing_exits() {
    return kSigningExits;
}

const CeremonyExit& viewing_exit() {
    return kViewingExit;
}

const CeremonyExit& expired_link_exit() {
    return kExpiredLinkExit;
}

std::span<const CeremonyExit> console_exits() {
    return kConsoleExits;
}

const CeremonyExit* find_exit(std::span<const CeremonyExit> exits, std::string_view id) {
    for (const auto& e : exits)
        if (e.id == id)
            return &e;
    return nullptr;
}

std::string with_query_param(std::string url, std::string_view name, std::string_view value) {
    const auto fragment = url.find('#');
    std::string tail = fragment == std::string::npos ? "" : url.substr(fragment);
    if (fragment != std::string::npos)
        url.resize(fragment);
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += name;
    url += '=';
    for (unsigned char c : value) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~')
            url += static_cast<char>(c);
        else
            append_escape(url, c);
    }
    return url + tail;
}

std::string url_for_location(std::string_view url) {
    std::string out;
    out.reserve(url.size() + 16);
    for (unsigned char c : url) {
        if (url_safe(c))
            out += static_cast<char>(c);
        else
            append_escape(out, c);
    }
    return out;
}

bool is_web_url(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

} // namespace sim
