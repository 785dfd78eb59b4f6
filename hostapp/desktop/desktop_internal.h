// Private to the desktop host: what its files share besides the class itself.
#pragma once

#include <cstdio>
#include <exception>
#include <gtk/gtk.h>

namespace qvhost {

class DesktopHost;

/// Runs a GTK signal's work and logs what it throws, so nothing propagates into GTK.
template <typename F> void safely(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarvel-host: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quarvel-host: unexpected failure in a UI handler\n");
    }
}

/// The host a signal's user data names.
inline DesktopHost* host_of(gpointer p) {
    return static_cast<DesktopHost*>(p);
}

} // namespace qvhost
