/*
 * Decides what a request for a page name leads to, by searching three fixed tables in order: the
 * send events, the redirects, then the shown pages. The first match ends the search. Each redirect
 * target in the tables is itself a name in `kPages`, so one redirect is enough to reach a page
 * that is shown. Results point into the tables, which last as long as the program, so callers
 * neither copy nor free them.
 */
#include "return_pages.h"

#include <array>

namespace sim {
namespace {

// Names must stay unique, since the first match wins, and the watched rows must stay ahead of the
// others, as `return_pages` promises that order. The array takes its size from the rows.
constexpr std::array kPages{
    ReturnPage{"transfer_progress_bar.html", "Preparing your document",
               "Your signature is being applied. Please wait.", true},
    ReturnPage{"processing_send_on_complete.html", "Document sent",
               "Your document was sent for signature.", true},
    ReturnPage{"processing_on_viewing_complete.html", "Viewing complete",
               "You have finished viewing the document.", true},
    ReturnPage{"processing_on_cancel.html", "Signing postponed",
               "You can finish signing the document later.", true},
    ReturnPage{"processing_on_decline.html", "Signing declined",
               "You have declined to sign the document.", true},
    ReturnPage{"processing_on_fax_pending.html", "Fax pending",
               "Print the document, sign it and fax it back.", true},
    ReturnPage{"processing_send_on_save_disable.html", "Draft saved", "Your draft was saved.",
               true},
    ReturnPage{"processing_send_on_cancel_disable.html", "Sending cancelled",
               "The document was not sent.", true},
    ReturnPage{"processing_send_on_error.html", "Sending failed", "The document could not be sent.",
               true},
    ReturnPage{"processing_send_on_session_end.html", "Session ended",
               "Your DocuSign session has ended.", true},
    ReturnPage{"processing_on_session_time_out.html", "Session timed out",
               "The signing session timed out. Please start again.", false},
    ReturnPage{"processing_on_ttl_expired.html", "Link expired",
               "This signing link has expired or was already used.", false},
    ReturnPage{"processing_on_exception.html", "Signing failed",
               "DocuSign could not complete the signing session.", false},
    ReturnPage{"processing_on_access_code_failed.html", "Access code failed",
               "The access code was not correct.", false},
    ReturnPage{"processing_on_id_check_failed.html", "ID check failed",
               "Your identity could not be confirmed.", false},
};

struct Redirect {
    std::string_view from;
    std::string_view to;
};

// Names are compared byte for byte in decoded form, so the one with a space would not match if it
// still held "%20". A `from` that is also in `kPages` would hide that page, as this table is
// searched first.
constexpr std::array kRedirects{
    Redirect{"change_on_signing_complete.html", "transfer_progress_bar.html"},
    Redirect{"change_on_viewing_complete.html", "processing_on_viewing_complete.html"},
    Redirect{"processing_sign_on_finish later.html", "processing_on_cancel.html"},
    Redirect{"processing_sign_on_decline.html", "processing_on_decline.html"},
    Redirect{"change_on_fax_pending.html", "processing_on_fax_pending.html"},
};

// The sender's ReturnURL page, told apart by the console's event.
constexpr std::string_view kSendComplete = "change_on_send_complete";
// Case counts: "Save" leads to the saved-draft page, while "save" or an empty event matches no row
// and becomes `bad_event`.
constexpr std::array kSendEvents{
    Redirect{"Send", "processing_send_on_complete.html"},
    Redirect{"Save", "processing_send_on_save_disable.html"},
    Redirect{"Cancel", "processing_send_on_cancel_disable.html"},
    Redirect{"Error", "processing_send_on_error.html"},
    Redirect{"SessionEnd", "processing_send_on_session_end.html"},
};

} // namespace

std::span<const ReturnPage> return_pages() {
    return kPages;
}

ReturnRoute route_return_page(std::string_view page, std::string_view event, bool has_query) {
    using Kind = ReturnRoute::Kind;
    if (page == kSendComplete) {
        for (const auto& r : kSendEvents)
            if (r.from == event)
                return {Kind::redirect, nullptr, r.to};
        return {Kind::bad_event, nullptr, {}};
    }
    // The query plays no part here, because the target is a bare page name and so drops it.
    for (const auto& r : kRedirects)
        if (r.from == page)
            return {Kind::redirect, nullptr, r.to};
    // The loop variable must be a reference: `&p` is handed out below and has to point into the
    // table, not at a copy that ends with the loop.
    for (const auto& p : kPages)
        if (p.name == page) {
            // Reached with a query (a client URL that names a shown page):
            // once more without it, so the address is the page's own.
            if (has_query)
                return {Kind::redirect, nullptr, p.name};
            return {Kind::page, &p, {}};
        }
    return {Kind::unknown, nullptr, {}};
}

} // namespace sim
