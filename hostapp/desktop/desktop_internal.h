// Private to the desktop host: what its files share besides the class itself.
#pragma once

#include "runtime/host_log.h"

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
        host_log("%s", e.what());
    } catch (...) {
        host_log("unexpected failure in a UI handler");
    }
}

/// The host a signal's user data names.
inline DesktopHost* host_of(gpointer p) {
    return static_cast<DesktopHost*>(p);
}

} // namespace qvhost
