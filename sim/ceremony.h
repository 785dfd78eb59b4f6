// The ways out of DocuSign's pages: each button of the signing page, the
// viewing page and the sender console, the client URL (or ReturnURL) it sends
// the browser to and the event it adds, and the URL text helpers for that.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sim {

/// One way out of a page.
struct CeremonyExit {
    std::string_view id;         ///< the button's element id
    std::string_view label;      ///< its text
    std::string_view client_url; ///< the client URL's element name, or "ReturnURL"
    std::string_view event;      ///< the `event` added to that URL
    bool names_envelope = false; ///< adds `envelopeId` too (the sender console's)
};

/// The signing page's buttons, in the order shown.
std::span<const CeremonyExit> signing_exits();
/// The viewing page's button (viewing complete).
const CeremonyExit& viewing_exit();
/// Where a spent or stale signing link leads (TTL expired).
const CeremonyExit& expired_link_exit();
/// The sender console's buttons, in the order shown.
std::span<const CeremonyExit> console_exits();
/// The exit with this button id, or null.
const CeremonyExit* find_exit(std::span<const CeremonyExit> exits, std::string_view id);

/// `url` with `name=value` added to its query, after "?" or, when it holds
/// a query already, "&". The value is percent-encoded.
std::string with_query_param(std::string url, std::string_view name, std::string_view value);
/// `url` in the form a Location header can carry: every byte a URL cannot
/// hold as it is (space, control, non-ASCII, quote, angle bracket...) is
/// percent-encoded; escapes already there are kept.
std::string url_for_location(std::string_view url);
/// Whether `url` is an absolute http or https URL.
bool is_web_url(std::string_view url);

} // namespace sim
