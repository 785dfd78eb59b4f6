// Windows and views: the objects that the plug-in's screens are made of.
//
// A `Window` is a message target (it has a handle that may die) with a native peer.
// A `View` takes over a window that the host made (a tab) and fills it; it lives
// exactly as long as that host window and deletes itself when the host destroys it.
#pragma once

#include "hostapi/host_api.h"
#include "platform/backend.h"
#include "platform/messages.h"

namespace platform {

/// Base of every window of the plug-in. UI thread only, apart from `handle()`.
class Window : public MessageTarget {
  public:
    Window();
    ~Window() override;

    /// Messages posted to this window arrive here (UI thread). Default: not handled.
    bool on_message(MessageId message, WParam wparam, LParam lparam) override;

    /// Destroys the native window (if any); the object stays. Idempotent.
    virtual void destroy_window();
    /// True between creation of the native window and its destruction.
    virtual bool has_native_window() const = 0;
    /// The native toplevel window (GtkWindow*) this window lives in, or null.
    virtual void* native_toplevel() = 0;

    /// The live window with that handle, or null. UI thread only.
    static Window* from_handle(WindowHandle handle);
};

/// A view that takes over a host window (a session tab).
class View : public Window {
  public:
    View();
    ~View() override;

    /// Takes the host window over: installs this view as its listener and calls
    /// `pre_subclass()` while doing so (children made there already see the host
    /// window). Returns false when `host` is null or the view already has one.
    /// From then on the host's size changes reach `on_size` and the host's final
    /// destruction of the window calls `on_destroy()` and then deletes this view,
    /// so a subclassing view must be made with new.
    bool subclass_host_window(QvHostWindow* host);

    /// The host window, or null before the take-over and after its destruction.
    QvHostWindow* host_window() const { return m_host; }
    /// The toolkit container of the host window (GtkContainer*), null headless.
    void* native_container() const;
    /// Current client size in pixels (0x0 without a host window).
    void client_size(int& width, int& height) const;

    bool has_native_window() const override { return m_host != nullptr; }
    void* native_toplevel() override;
    /// A view cannot destroy the host's window; this only detaches from it.
    void destroy_window() override;

  protected:
    /// Called during `subclass_host_window`, after the host window is recorded.
    virtual void pre_subclass() {}
    /// The host window's client area changed size.
    virtual void on_size(int width, int height) { (void)width, (void)height; }
    /// The host window is gone; the view is deleted right after this returns.
    virtual void on_destroy() {}

  private:
    static void resize_thunk(void* ctx, int w, int h);
    static void destroy_thunk(void* ctx);
    QvHostWindow* m_host = nullptr;
};

} // namespace platform
