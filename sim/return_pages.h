// The maker's return-page server: the pages the token requests name as
// client URLs (and the sender's ReturnURL) lead on, by redirect, to the pages
// the plug-in's browser watches. Every redirect is relative and carries no
// query, so the browser ends exactly on the base address + the page name.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sim {

/// A page the return server shows.
struct ReturnPage {
    std::string_view name;
    std::string_view title;
    std::string_view text;
    bool watched; ///< one the plug-in's browser recognises
};

/// Every page shown, the watched ones first.
std::span<const ReturnPage> return_pages();

/// What the server does with a request for a page name.
struct ReturnRoute {
    enum class Kind {
        page,      ///< show `page`
        redirect,  ///< send the browser to `target` (a page name)
        bad_event, ///< the send-complete page with an event it does not know
        unknown,   ///< no such page
    };
    Kind kind = Kind::unknown;
    const ReturnPage* page = nullptr;
    std::string_view target;
};

/// The route for `page` (decoded, without the base path) reached with
/// `event` (empty when the request had none) and a query or not.
ReturnRoute route_return_page(std::string_view page, std::string_view event, bool has_query);

} // namespace sim
