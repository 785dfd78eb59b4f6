// The HTML view: a web browser inside a view, reporting every navigation.
#pragma once

#include "platform/backend.h"
#include "platform/window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/// What can be wrong with a server's certificate (bits of
/// `LoadFailure::certificate_problems`).
enum CertificateProblem : unsigned {
    certificate_unknown_issuer = 1u << 0, ///< issued by no authority the browser trusts
    certificate_wrong_host = 1u << 1,     ///< made out for another host name
    certificate_not_yet_valid = 1u << 2,
    certificate_expired = 1u << 3,
    certificate_revoked = 1u << 4,
    certificate_insecure = 1u << 5, ///< signed with an insecure algorithm
    certificate_unusable = 1u << 6, ///< could not be checked at all
};

/// A main-frame load that ended without its page: the browser shows its own
/// error page for it.
struct LoadFailure {
    std::u16string url;
    std::string host;                  ///< the address's host (UTF-8), empty when it has none
    unsigned certificate_problems = 0; ///< `CertificateProblem` bits; 0: not a certificate failure
    std::string reason;                ///< the browser's own words (UTF-8), for the log
};

/// The names of the problems in `problems`, in bit order ("unknown_issuer", ...).
std::vector<std::string> certificate_problem_names(unsigned problems);

/// A browser child window of a `View`. Not self-deleting: it is normally a member
/// of its view and dies with it. Navigation events arrive on the UI thread; the
/// view never cancels, redirects or alters a navigation.
class HtmlView : public Window {
  public:
    HtmlView();
    ~HtmlView() override;

    /// Creates the browser in the parent view's host window, filling its client
    /// area, and calls `on_initial_update()`. False when the parent has no host
    /// window or the browser exists already.
    bool create(View& parent, int control_id);
    /// Loads an address (no flags, frame, headers or post data). A local path is
    /// loaded as a file address.
    void navigate(const std::u16string& url);
    void move(int x, int y, int width, int height);
    /// Silent mode: the pages' script dialogs (alert, confirm, prompt) are not shown.
    void set_silent(bool silent) { m_silent = silent; }
    bool is_silent() const { return m_silent; }
    /// Runs a script in the current page; `done(ok, result)` later on the UI thread
    /// (result is the script's value as text). Never called when the view dies first.
    void run_script(const std::string& script,
                    std::function<void(bool ok, std::string result)> done);

    int control_id() const { return m_control_id; }
    /// Address of the last completed navigation (or the last one started before any
    /// completed).
    const std::u16string& current_url() const { return m_url; }
    View* parent_view() const { return m_parent; }
    HtmlPeer* peer() const { return m_peer.get(); }

    bool has_native_window() const override { return m_peer != nullptr; }
    void* native_toplevel() override;
    void destroy_window() override;

    // --- events, from the back-ends -----------------------------------------
    /// The browser is about to load `url` (every main-frame navigation, and the
    /// target of every server redirect). Reports, then calls `on_before_navigate`.
    void handle_before_navigate(const std::u16string& url);
    /// The browser finished loading `url`.
    void handle_navigate_complete(const std::u16string& url);
    /// The load of `failure.url` ended without its page (once per load, in
    /// place of `handle_navigate_complete`).
    void handle_navigate_failed(const LoadFailure& failure);
    /// A page asked for a script dialog; returns true when it must be suppressed.
    bool handle_script_dialog(const std::string& kind, const std::string& message);

    /// The address the navigation events report for a navigation to `address`:
    /// a local path becomes the engine's file address (GTK), or stays as it is
    /// (headless). Compare with event addresses in this form.
    static std::u16string reported_address(const std::u16string& address);

    /// All live HTML views that have a browser, in creation order. UI thread.
    static std::vector<HtmlView*> live_views();

  protected:
    virtual void on_initial_update() {}
    virtual void on_before_navigate(const std::u16string& url) { (void)url; }
    virtual void on_navigate_complete(const std::u16string& url) { (void)url; }
    virtual void on_navigate_failed(const LoadFailure& failure) { (void)failure; }

  private:
    std::unique_ptr<HtmlPeer> m_peer;
    View* m_parent = nullptr;
    WindowHandle m_parent_handle = 0;
    int m_control_id = 0;
    bool m_silent = false;
    std::u16string m_url;
};

/// Loads the browser engine if it is not loaded yet (the desktop back-end loads
/// WebKit only when a browser is first wanted); false with the reason when it
/// cannot be loaded. UI thread.
bool load_browser_engine(std::string* error);
/// Keeps one started browser ready for the next HTML view, so that its first
/// page does not wait for the engine to start (true), or releases it (false).
/// The next view takes it; another is only made when asked for again. UI thread.
void keep_spare_browser(bool keep);
/// True while a browser is kept for the next HTML view.
bool has_spare_browser();

/// Makes the web view trust the CA in the PEM file for server certificates (the
/// local service's CA). TLS errors are never ignored otherwise. False when the file
/// cannot be read. Call after the back-end is chosen.
bool trust_ca_file(const std::string& path);

} // namespace platform
