/*
 * Follows the browser control's navigation and turns certain page addresses into window messages.
 * Before a page loads, its address is compared with the known return pages, and a match is posted
 * to the owner view. When a page ends, loaded or failed, page_ended starts the waiting first task
 * and, in a sign session, remembers the signing page's address; a later navigation back to that
 * address leads to the finished box. Boxes and follow-up work are posted as tasks, never run
 * inside the browser's event.
 */
#include "session/docusign_chtml_view.h"

#include "platform/log.h"
#include "platform/utf8.h"
#include "resources/strings.h"
#include "service/service_settings.h"

#include <string>
#include <utility>

namespace session {
namespace {

// Each page name is paired with a pointer to a RegisteredMessages member, not a message number, so
// the table can be constant while the number is looked up when a page matches. The names do not
// always resemble their message, so check both columns when editing.
constexpr docusign_chtml_view::ReturnPage kReturnPages[] = {
    {"transfer_progress_bar.html", &RegisteredMessages::catch_on_complete_page},
    {"processing_send_on_complete.html", &RegisteredMessages::catch_send_on_complete_page},
    {"processing_on_viewing_complete.html",
     &RegisteredMessages::catch_sign_on_viewing_complete_page},
    {"processing_on_cancel.html", &RegisteredMessages::catch_sign_on_cancel_page},
    {"processing_on_decline.html", &RegisteredMessages::catch_sign_on_decline_page},
    {"processing_on_fax_pending.html", &RegisteredMessages::catch_sign_on_fax_pending_page},
    {"processing_send_on_save_disable.html", &RegisteredMessages::catch_send_on_save},
    {"processing_send_on_cancel_disable.html", &RegisteredMessages::catch_send_on_cancel},
    {"processing_send_on_error.html", &RegisteredMessages::catch_send_on_error},
    {"processing_send_on_session_end.html", &RegisteredMessages::catch_send_on_session_end},
};

// Folds only A to Z; other characters, accented letters included, must match exactly.
char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

} // namespace

std::u16string certificate_refused_text(const std::string& host, unsigned problems) {
    // The table's order is the order of the reasons in the text: a certificate that is both
    // expired and for the wrong host names the host first.
    static constexpr std::pair<platform::CertificateProblem, resources::StringId> kTexts[] = {
        {platform::certificate_unknown_issuer, resources::str_certificate_unknown_issuer},
        {platform::certificate_wrong_host, resources::str_certificate_wrong_host},
        {platform::certificate_not_yet_valid, resources::str_certificate_not_yet_valid},
        {platform::certificate_expired, resources::str_certificate_expired},
        {platform::certificate_revoked, resources::str_certificate_revoked},
        {platform::certificate_insecure, resources::str_certificate_insecure},
        {platform::certificate_unusable, resources::str_certificate_unusable},
    };
    std::u16string why;
    for (const auto& [bit, text] : kTexts) {
        if (!(problems & bit))
            continue;
        if (!why.empty())
            why += resources::load_text(resources::str_certificate_problem_separator);
        why += resources::load_text(text);
    }
    // Bits without an entry in the table still give the user a reason.
    if (why.empty())
        why = resources::load_text(resources::str_certificate_unusable);
    return resources::filled_text(resources::str_certificate_refused,
                                  {platform::to_utf16(host), why});
}

bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

std::span<const docusign_chtml_view::ReturnPage> docusign_chtml_view::return_pages() {
    return kReturnPages;
}

void docusign_chtml_view::set_local_page_address(const std::u16string& address) {
    // Kept in the form reported_address returns, because page_ended compares it with the addresses
    // the browser reports.
    m_local_page_address = reported_address(address);
}

void docusign_chtml_view::on_initial_update() {
    set_silent(true);
}

void docusign_chtml_view::on_before_navigate(const std::u16string& url) {
    std::string base;
    try {
        base = service::ServiceSettings::current().return_page_base_url;
    } catch (const std::exception& e) {
        // Without settings no return page can be known; the exchanges report the file.
        platform::log_line(e.what());
    }
    // An empty base, also left by a settings failure, skips the return pages; the signing page
    // check below still runs.
    if (!base.empty()) {
        const std::string address = platform::to_utf8(url);
        // Exact and case-sensitive: an address with anything more is another page.
        for (const ReturnPage& page : kReturnPages) {
            // Base and name are joined as they are, so the configured base must bring its own
            // closing slash.
            if (address == base + page.name) {
                platform::post_message(m_owner_view, registered_messages().*page.message, 0, 0);
                break;
            }
        }
    }
    // Only noted here; page_ended acts on it once this navigation has loaded or failed.
    if (m_is_sign_session && !m_signing_page_address.empty() &&
        equal_ignoring_case(url, m_signing_page_address))
        m_signing_page_revisited = true;
}

void docusign_chtml_view::on_navigate_complete(const std::u16string& url) {
    page_ended(url);
}

void docusign_chtml_view::on_navigate_failed(const platform::LoadFailure& failure) {
    // Other load failures show no box here and go straight to page_ended, which treats a failed
    // page like a loaded one.
    if (failure.certificate_problems) {
        std::string names;
        for (const std::string& name :
             platform::certificate_problem_names(failure.certificate_problems))
            names += (names.empty() ? "" : ",") + name;
        platform::log_line("the page from " + failure.host + " was refused for its certificate (" +
                           names + ")");
        // After the browser's event has returned, and only while this view lives.
        platform::post_task(handle(), [text = certificate_refused_text(
                                           failure.host, failure.certificate_problems)] {
            resources::show_message(text, resources::mb_information, 0);
        });
    }
    page_ended(failure.url);
}

void docusign_chtml_view::page_ended(const std::u16string& url) {
    set_silent(true);
    // Local and blank pages do not count as the first page. The exchange empties m_after_first, so
    // the task is posted once even though later pages come through here too.
    if (m_after_first && !url.starts_with(u"file:") && !url.starts_with(u"about:")) {
        // Run after this event has returned, and only while this view lives.
        platform::post_task(handle(), std::exchange(m_after_first, {}));
    }
    // The first page to end that is not the local one becomes the signing page, and the empty
    // check keeps later pages from replacing it. Without a local page address nothing is recorded,
    // so no return to it can be noticed.
    if (m_is_sign_session && !m_local_page_address.empty() && m_signing_page_address.empty() &&
        !equal_ignoring_case(url, m_local_page_address))
        m_signing_page_address = url;
    if (!m_signing_page_revisited)
        return;
    // The box runs a nested main loop: it is shown once the browser's event has
    // returned, and only while this view still lives.
    platform::post_task(handle(), [notify = m_notify_window] {
        resources::show_string(resources::str_finished, resources::mb_information, 0);
        // Sent after the box is closed, to the window copied into the task, so no member is read
        // after the nested loop. It is the message processing_send_on_complete.html posts, but
        // with 3 instead of 0 as its first argument.
        platform::post_message(notify, registered_messages().catch_send_on_complete_page, 3, 0);
    });
}

} // namespace session
