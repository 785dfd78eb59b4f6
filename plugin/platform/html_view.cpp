/*
 * Connects a browser view to the back-end's peer object, which does the actual browsing. Calls
 * such as `navigate` and `move` go down to the peer and do nothing while there is none. Events
 * come back through the `handle_` methods; the navigation ones update the current address, report,
 * then call the virtual hook, so a hook already sees both done. A process-wide list, kept without
 * a lock, tracks the views that have a browser.
 */
#include "platform/html_view.h"

#include "platform/events_internal.h"

#include <algorithm>

namespace platform {
namespace {

std::vector<HtmlView*>& view_list() {
    static auto* list = new std::vector<HtmlView*>; // lives as long as the process
    return *list;
}

} // namespace

HtmlView::HtmlView() = default;

// A virtual call from a destructor stops at this class, so a derived `destroy_window` is not run
// here.
HtmlView::~HtmlView() {
    destroy_window();
}

bool HtmlView::create(View& parent, int control_id) {
    if (m_peer || !parent.host_window())
        return false;
    m_parent = &parent;
    m_parent_handle = parent.handle();
    m_control_id = control_id;
    int width = 0, height = 0;
    parent.client_size(width, height);
    m_peer = backend().make_html_peer(*this);
    m_peer->create(parent.native_container(), Rect{0, 0, width, height});
    // Listed before the hook runs, so `on_initial_update` can already navigate and finds this view
    // in `live_views`.
    view_list().push_back(this);
    on_initial_update();
    return true;
}

void HtmlView::navigate(const std::u16string& url) {
    if (m_peer)
        m_peer->navigate(url);
}

void HtmlView::move(int x, int y, int width, int height) {
    if (m_peer)
        m_peer->move(Rect{x, y, width, height});
}

void HtmlView::run_script(const std::string& script,
                          std::function<void(bool ok, std::string result)> done) {
    // Without a browser `done` is dropped, not called with a failure.
    if (!m_peer)
        return;
    // The answer comes later; it is dropped when this view is gone by then.
    m_peer->run_script(script,
                       [self = handle(), done = std::move(done)](bool ok, std::string result) {
                           if (is_window(self) && done)
                               done(ok, std::move(result));
                       });
}

void* HtmlView::native_toplevel() {
    return m_peer ? backend().toplevel_of(m_peer->native_widget()) : nullptr;
}

void HtmlView::destroy_window() {
    // Makes a repeated call harmless, as when the destructor follows an explicit destroy.
    if (!m_peer)
        return;
    auto& list = view_list();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    m_peer.reset();
}

void HtmlView::handle_before_navigate(const std::u16string& url) {
    // Fills only an empty address: if a first load of A redirects to B, A stays current until B
    // completes or fails.
    if (m_url.empty())
        m_url = url;
    report_navigation(*this, false, url);
    on_before_navigate(url);
}

void HtmlView::handle_navigate_complete(const std::u16string& url) {
    m_url = url;
    report_navigation(*this, true, url);
    on_navigate_complete(url);
}

void HtmlView::handle_navigate_failed(const LoadFailure& failure) {
    m_url = failure.url;
    report_navigation_failed(*this, failure);
    on_navigate_failed(failure);
}

// Bits outside the table are skipped and 0 gives an empty list; 10 (2 + 8) gives "wrong_host",
// "expired".
std::vector<std::string> certificate_problem_names(unsigned problems) {
    static constexpr std::pair<CertificateProblem, const char*> kNames[] = {
        {certificate_unknown_issuer, "unknown_issuer"},
        {certificate_wrong_host, "wrong_host"},
        {certificate_not_yet_valid, "not_yet_valid"},
        {certificate_expired, "expired"},
        {certificate_revoked, "revoked"},
        {certificate_insecure, "insecure"},
        {certificate_unusable, "unusable"},
    };
    std::vector<std::string> names;
    for (const auto& [bit, name] : kNames)
        if (problems & bit)
            names.emplace_back(name);
    return names;
}

bool HtmlView::handle_script_dialog(const std::string& kind, const std::string& message) {
    // Outside silent mode the dialog is left to the back-end and not reported.
    if (!m_silent)
        return false;
    report_script_dialog(*this, kind, message);
    return true;
}

std::u16string HtmlView::reported_address(const std::u16string& address) {
    return backend().reported_address(address);
}

std::vector<HtmlView*> HtmlView::live_views() {
    // Returns a copy, so destroying a view while looping does not disturb the loop, but its
    // pointer in the copy then dangles.
    return view_list();
}

bool trust_ca_file(const std::string& path) {
    return backend().trust_ca_file(path);
}

bool load_browser_engine(std::string* error) {
    return backend().load_browser_engine(error);
}

void keep_spare_browser(bool keep) {
    backend().keep_spare_browser(keep);
}

bool has_spare_browser() {
    return backend().has_spare_browser();
}

} // namespace platform
