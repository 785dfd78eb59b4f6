// The seam between the GTK back-end and its web engine module. WebKitGTK and
// everything it pulls in live in a module of their own (quarvel_docusign_web.so)
// that the back-end loads when a browser is first needed, so a reader that never
// uses DocuSign neither maps nor starts any of it.
//
// The module sees nothing of the plug-in but this header: the back-end hands it
// an events object per page, and the module answers with pages. Both sides are
// built from one tree with one compiler; the version number guards against a
// stale module beside a newer plug-in.
#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace platform::gtk {

inline constexpr int kWebEngineVersion = 2;

/// The name of the module's one exported function, and its type.
inline constexpr const char* kWebEngineEntry = "qv_web_engine";
class WebEngine;
using WebEngineEntry = WebEngine* (*)(int version);

/// A main-frame load that ended without its page (WebKit shows its error page).
struct PageLoadFailure {
    std::string url;
    std::string host; ///< the address's host; empty when it has none
    /// What is wrong with the server's certificate; 0: not a certificate failure.
    GTlsCertificateFlags certificate = static_cast<GTlsCertificateFlags>(0);
    std::string reason; ///< WebKit's own words
};

/// What a page reports to the plug-in. Every call happens on the UI thread; the
/// plug-in's side catches its own failures (nothing is thrown into the module).
class WebPageEvents {
  public:
    /// A main-frame navigation to `url` (also every server redirect's target).
    virtual void before_navigate(const std::string& url) = 0;
    /// The load of `url` ended with its page.
    virtual void navigate_complete(const std::string& url) = 0;
    /// A load ended without its page: once, in place of `navigate_complete`.
    virtual void navigate_failed(const PageLoadFailure& failure) = 0;
    /// A page's script dialog; true when it must be suppressed.
    virtual bool script_dialog(const char* kind, const std::string& message) = 0;
    /// What is wrong with `certificate` for `host`, given what WebKit found
    /// (`found`, against the system's CAs): none (0) when it is valid for `host`
    /// and issued by a CA the plug-in was told to trust; its own problems when
    /// one of those CAs issued it; else `found`.
    virtual GTlsCertificateFlags certificate_problems(GTlsCertificate* certificate,
                                                      const char* host,
                                                      GTlsCertificateFlags found) = 0;

  protected:
    ~WebPageEvents() = default;
};

/// One browser view. Made detached; `attach` puts it into a container and
/// starts its reports. Dies with its owner on the UI thread.
class WebPage {
  public:
    virtual ~WebPage() = default;
    /// Starts the page's web process with an empty page while detached (in an
    /// off-screen window), so that the first real load does not wait for it.
    virtual void warm_up() = 0;
    /// True once the web process of a warmed page has shown its empty page.
    virtual bool warm() const = 0;
    /// Puts the view into `container` (null: an off-screen window) at the
    /// rectangle; reports go to `events` from now on. Once only. A page still
    /// loading its empty page never reports that load: its first report is of
    /// the first page loaded after the attach.
    virtual void attach(WebPageEvents& events, GtkWidget* container, int x, int y, int width,
                        int height) = 0;
    virtual void load(const std::string& uri) = 0;
    virtual void move(int x, int y, int width, int height) = 0;
    /// Runs a script; `done(ok, result)` later, never after the page died.
    virtual void run_script(const std::string& script,
                            std::function<void(bool ok, std::string result)> done) = 0;
    virtual GtkWidget* widget() = 0;
};

/// The module's engine: one per process, never unloaded.
class WebEngine {
  public:
    virtual std::unique_ptr<WebPage> make_page() = 0;

  protected:
    ~WebEngine() = default;
};

} // namespace platform::gtk
