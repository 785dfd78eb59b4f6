// The window-system back-end: the one object that knows how windows, dialogs and
// the web view are really made. Two exist: GTK 3 + WebKitGTK for the desktop host
// and an in-memory one for tests and the headless host. The plug-in picks one at
// start-up; all other platform code reaches it through `backend()`.
//
// Subsystem code does not use this header except for choosing the back-end; the
// peer interfaces below are what a back-end implements for each window kind.
#pragma once

#include "platform/messages.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class Dialog;
class HtmlView;
class ListView;
class ListPeer;

/// Which toolkit the plug-in's windows are made with. The numbers are the host's
/// answer to its toolkit query (1 GTK, 0 headless).
enum class Toolkit { headless = 0, gtk = 1 };

/// A rectangle in pixels: left, top, width, height.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// The dialog font's metrics that dialog units are measured in.
struct DialogFontMetrics {
    int average_char_width = 6; ///< pixels; one horizontal dialog unit is a quarter of it
    int char_height = 13;       ///< pixels; one vertical dialog unit is an eighth of it
};

/// Native side of one dialog. Made by the back-end for a `Dialog` and owned by it.
/// The peer mirrors the dialog's control model (texts, states, rectangles) into
/// real widgets and reports user input back through the dialog's `handle_*`
/// operations. Every call happens on the UI thread.
class DialogPeer {
  public:
    virtual ~DialogPeer() = default;
    /// Builds the window and one widget per control of the dialog's model; the
    /// window is not shown yet. `owner_native` is the owner's native window or null.
    virtual void create(void* owner_native) = 0;
    virtual void show(bool visible) = 0;
    /// The model of control `id` changed (text, enabled, checked, visible, bold).
    virtual void control_changed(int id) = 0;
    virtual void caption_changed() = 0;
    /// Moves the keyboard focus to the control (already recorded in the model).
    virtual void focus_control(int id) = 0;
    /// The native toplevel (GtkWindow*), or null.
    virtual void* native_window() = 0;
    /// Where control `id`'s widget is drawn (pixels, client area): its
    /// rectangle in the model unless the toolkit gave it more room. Null while
    /// it is not drawn, or when the back-end draws nothing.
    virtual std::optional<Rect> drawn_rect(int id) {
        (void)id;
        return std::nullopt;
    }
};

/// Native side of one HTML view.
class HtmlPeer {
  public:
    virtual ~HtmlPeer() = default;
    /// Puts the browser into `container_native` (the parent view's GtkContainer*,
    /// may be null headless).
    virtual void create(void* container_native, const Rect& rect) = 0;
    virtual void navigate(const std::u16string& url) = 0;
    virtual void move(const Rect& rect) = 0;
    /// Runs a script in the current page; `done` gets (ok, result-as-text) later
    /// on the UI thread, or never when the view dies first.
    virtual void run_script(const std::string& script,
                            std::function<void(bool ok, std::string result)> done) = 0;
    virtual void* native_widget() = 0;
};

/// The host's event loop, lent to a back-end whose window system has none of its
/// own (the headless one inside a host program). With it, the back-end's loops
/// turn the host's loop, so the host goes on serving what it serves (its
/// automation, its timers) while a plug-in dialog is up.
struct HostEventLoop {
    /// Runs one turn of the host's loop, waiting at most that long for work.
    std::function<void(std::chrono::milliseconds wait)> run_once;
    /// Has the UI thread drain the post queue soon. Thread-safe.
    std::function<void()> wake;
    explicit operator bool() const { return run_once && wake; }
};

/// A window-system back-end.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual Toolkit toolkit() const = 0;
    virtual std::unique_ptr<DialogPeer> make_dialog_peer(Dialog& dialog) = 0;
    virtual std::unique_ptr<HtmlPeer> make_html_peer(HtmlView& view) = 0;
    virtual std::unique_ptr<ListPeer> make_list_peer(ListView& list) = 0;
    virtual DialogFontMetrics dialog_font_metrics(const std::string& font_name, int points) = 0;
    /// Runs the UI thread's event processing until `done()` is true or the deadline
    /// passes (a nested main loop); returns `done()`. UI thread only. `done` is
    /// looked at after each event, posted message or task that this thread
    /// handles, so it must depend on what those change: a worker that wants to
    /// end the loop posts (a message, or a task bound to a window).
    virtual bool run_until(const std::function<bool()>& done,
                           std::chrono::milliseconds deadline) = 0;
    /// How long a modal dialog's loop may run: unbounded in a desktop back-end; a
    /// headless one gives up so that a test cannot hang.
    virtual std::chrono::milliseconds modal_deadline() const = 0;
    /// The native toplevel window that a native widget or container lives in.
    virtual void* toplevel_of(void* native_widget) = 0;
    /// Opens an address in the user's default web browser; false when that failed.
    virtual bool open_url(const std::string& url) = 0;
    /// Makes the web view trust server certificates issued by the CA in the PEM
    /// file; false when the file cannot be read.
    virtual bool trust_ca_file(const std::string& path) = 0;
    /// Loads the browser engine when it is not loaded yet (a back-end whose
    /// engine is not separate has it already); false with the reason when it
    /// cannot be. UI thread only.
    virtual bool load_browser_engine(std::string* error) {
        (void)error;
        return true;
    }
    /// Keeps one browser whose engine has started ready for the next HTML view
    /// (true; nothing when one is kept already), or releases it (false). Each
    /// HTML view takes the kept one at most once; it is never shared. UI thread.
    virtual void keep_spare_browser(bool keep) { (void)keep; }
    /// True while a browser is kept for the next HTML view.
    virtual bool has_spare_browser() const { return false; }
    /// The address the web view's navigation events report for a navigation to
    /// `address`; a back-end whose engine rewrites local paths says how.
    virtual std::u16string reported_address(const std::u16string& address) { return address; }
    /// Lends the host's event loop (empty: takes it back). A back-end with a loop
    /// of its own keeps using that one. UI thread only.
    virtual void use_host_event_loop(HostEventLoop loop) { (void)loop; }
    /// Loads `url` in the view as a page or the user would start it, following
    /// the scripted server redirects (`from`, `to`) on the way. Only a back-end
    /// whose browser is scripted can; the others answer false with the reason.
    virtual bool load_scripted(WindowHandle view, const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& redirects,
                               std::string* error) {
        (void)view, (void)url, (void)redirects;
        if (error)
            *error = "this browser loads pages only from its pages";
        return false;
    }
};

/// The back-end in use. When none was chosen yet, the headless one is taken if it
/// is linked in (tests), otherwise the process aborts with a message.
Backend& backend();

/// Installs the GTK 3 + WebKitGTK back-end (GTK must already be initialised by the
/// host) and makes the calling thread the UI thread. Defined in qv_platform_gtk.
void use_gtk_backend();
/// Installs the in-memory back-end and makes the calling thread the UI thread.
/// Defined in qv_platform_headless.
void use_headless_backend();
/// Installs the back-end for the host's toolkit answer; falls back to headless when
/// the GTK back-end is not linked in. Returns the toolkit actually in use.
Toolkit select_toolkit(Toolkit toolkit);

/// Installs a back-end directly (used by the two above); takes ownership.
void install_backend(std::unique_ptr<Backend> backend);

/// True on the thread that installed the back-end (the UI thread).
bool is_ui_thread();

/// True on the UI thread once a back-end is installed; false on any thread
/// while none is (it never installs one). For checks that must not make the
/// calling thread the UI thread.
bool is_installed_ui_thread();

/// Runs `fn` on the UI thread and waits for it: at once when called there, else
/// posted and awaited for at most `deadline`. Returns false when it timed out (the
/// function may still run later, so it must not capture the caller's stack by
/// reference in that case — the helper copies what it needs).
bool run_on_ui_thread(std::function<void()> fn, std::chrono::milliseconds deadline);

} // namespace platform
