// The HTML of the service's own pages: the signing page and its viewing
// mode, the sender console, the member console, the return pages and plain
// messages. The pages work in a browser that shows no script dialogs: plain
// forms and links, no script, no frames, no new windows, and every control
// has a stable element id so a test can press it by script.
#pragma once

#include "pdf_pages.h"
#include "return_pages.h"
#include "store.h"

#include <string>
#include <string_view>
#include <vector>

namespace sim {

/// The document as a page shows it.
struct DocumentView {
    std::string name;
    std::string subject;
    std::vector<PageSize> pages; ///< empty when the pages cannot be drawn
    std::string image_path;      ///< the address of page images, to which "&n=<page>" is added
    /// Added to the image addresses as "&v=": a page drawn anew (a mark
    /// placed) has a new address, so no browser shows an older drawing.
    std::string image_version;
};

/// Where a click on a page image of the signing page is posted.
constexpr const char* kPlaceAddress = "/Signing/place";

/// One recipient row of the sender console.
struct ConsoleRow {
    std::string name;
    std::string email;
};

/// The sender console's number of recipient rows.
constexpr int kConsoleRows = 3;

/// A page with a heading and one paragraph.
std::string message_page(std::string_view title, std::string_view text);

/// The signing page: the document, the signer and one button per exit, in a
/// form posting the ceremony's code; `reload_url` is the link that opened it.
/// Each page image is an image input of a form of its own that posts the
/// click (fields `s`, `page`, `at.x`, `at.y`) to kPlaceAddress; `mark` says
/// where the signature was placed so far.
std::string signing_page(const DocumentView& doc, const std::string& code,
                         const std::string& signer, const std::string& reload_url,
                         const std::optional<MarkPlace>& mark);
/// The signed document in viewing mode, with its close button.
std::string viewing_page(const DocumentView& doc, const std::string& code);
/// The sender console: the document, the recipient rows and the console's
/// buttons; `error` is shown above the rows when not empty.
std::string sender_console_page(const DocumentView& doc, const std::string& code,
                                const std::vector<ConsoleRow>& rows, const std::string& error);
/// The member console: the drafts of the member's accounts, `current` marked.
std::string member_console_page(const Member& member, const std::vector<EnvelopeRow>& drafts,
                                const std::string& current);
/// A return page.
std::string return_page(const ReturnPage& page);
/// A recipient's own page (the link of reminder mails): the envelope, the
/// recipient's status and, while the recipient can still act, a form
/// posting `r` (the link code) with a `reason` field and the buttons `sign`
/// and `decline`; `notice` is shown above it when not empty.
std::string recipient_page(const EnvelopeRow& envelope, const RecipientRow& recipient,
                           const std::string& status, const std::string& code,
                           const std::string& notice);

} // namespace sim
