// The headless back-end's test controls: what a test does to the in-memory
// windows in place of a user, and what it can see of them.
#pragma once

#include "platform/list_view.h"
#include "platform/messages.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform::headless {

// `HtmlView::navigate` in this back-end runs `load` for the address at the next
// drain of the post queue (like a real browser, after navigate has returned).

/// One event of the scripted browser, in the order it happened.
struct Navigation {
    WindowHandle view = 0;
    enum Kind { before, complete, failed } kind = before;
    std::string url; ///< UTF-8
};

/// The browser loads `url` as if a page or the user had started it: before-navigate
/// for `url`, then for every redirect target of the redirect table, then
/// navigate-complete for the final address (navigate-failed when a load failure
/// is set for it). Runs now, on the calling (UI) thread.
/// False when `view` is not a live HTML view.
bool load(WindowHandle view, const std::string& url);
/// The user selects row `row` of the list (-1: none), presses a key in it, or
/// chooses an entry of its context menu. Run now, on the calling (UI) thread;
/// false when `list` is not a live list view.
bool select_row(WindowHandle list, int row);
bool press_key(WindowHandle list, ListKey key);
bool choose_action(WindowHandle list, int action_id);

/// Scripted server redirect: loading `from` ends up at `to` (chains are followed,
/// at most 20 hops). An empty `to` removes the entry.
void set_redirect(const std::string& from, const std::string& to);
/// Scripted failure: a load that ends at `url` fails, a certificate failure with
/// those `CertificateProblem` bits (0: another failure). nullopt removes it.
void set_load_failure(const std::string& url, std::optional<unsigned> certificate_problems);
/// A page of `view` asks for a script dialog; returns true when it was suppressed
/// (silent mode), false when it "was shown" (recorded in `shown_script_dialogs`).
bool script_dialog(WindowHandle view, const std::string& kind, const std::string& message);
std::vector<std::string> shown_script_dialogs();
/// Answer of `run_script`: scripts containing `script_part` answer `result`.
void set_script_result(const std::string& script_part, const std::string& result);
/// The browser kept for the next HTML view (numbered from 1 as browsers are
/// made), 0 when none is kept.
int kept_browser();
/// The browser the live HTML view `view` runs in, 0 when it is not one.
int browser_of(WindowHandle view);
/// Every navigation event so far.
std::vector<Navigation> navigations();
/// Every address opened in the "default browser".
std::vector<std::string> opened_urls();
/// Whether a "default browser" can be opened (true until `reset`); without one,
/// opening an address fails and records nothing.
void set_browser_available(bool available);
/// CA files the web view was told to trust.
std::vector<std::string> trusted_ca_files();
/// Forgets redirects, script results and all records.
void reset();
/// How long a headless modal loop waits before it gives up with `result_failed`
/// when there is no host loop to turn (a test without one cannot hang); with a
/// host loop lent (`Backend::use_host_event_loop`) a dialog waits for its answer.
void set_modal_deadline(std::chrono::milliseconds deadline);

} // namespace platform::headless
