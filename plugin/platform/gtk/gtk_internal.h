// Private to the GTK back-end: its peers' factories and shared helpers.
#pragma once

#include "platform/backend.h"

#include <gtk/gtk.h>
#include <string>

namespace platform::gtk {

std::unique_ptr<DialogPeer> make_dialog_peer(Dialog& dialog);
std::unique_ptr<HtmlPeer> make_html_peer(HtmlView& view);

/// The families the dialog font maps to, as the GTK settings name them.
std::string dialog_font_family(const std::string& font_name);

/// The address WebKit loads (and reports) for a navigation to `address`: a local
/// path becomes its file address, anything with a scheme stays as it is.
std::string uri_for(const std::u16string& address);

/// Remembers a CA whose certificates the web view accepts; false when unreadable.
bool add_trusted_ca(const std::string& path);

/// Runs `fn` and turns any exception into a log line: GTK signal handlers call
/// into plug-in code through this, so nothing crosses back into C.
template <typename Fn> void guarded(const char* what, Fn&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        g_warning("quarvel platform: %s failed: %s", what, e.what());
    } catch (...) {
        g_warning("quarvel platform: %s failed", what);
    }
}

} // namespace platform::gtk
