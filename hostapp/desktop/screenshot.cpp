// Screenshots of the screen or of the host window, as PNG files.
#include "desktop/desktop_host.h"

#include <algorithm>

namespace qvhost {

bool DesktopHost::screenshot(const std::string& path, const std::string& what, std::string* error) {
    // Let pending work and drawing reach the screen first. Repaints wait for the
    // frame clock, so keep the loop turning for a few frames, not just until the
    // queue is momentarily empty (a text set just before would not show yet).
    const gint64 until = g_get_monotonic_time() + 150 * 1000;
    while (g_get_monotonic_time() < until) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        g_usleep(5000);
    }
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* root = gdk_get_default_root_window();
    int x = 0, y = 0;
    int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
    if (what == "window" && m_window && gtk_widget_get_window(m_window)) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gtk_widget_get_window(m_window), &r);
        x = std::max(0, r.x);
        y = std::max(0, r.y);
        w = std::min(r.width, w - x);
        h = std::min(r.height, h - y);
    }
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, x, y, w, h);
    if (!pb) {
        if (error)
            *error = "cannot read the screen";
        return false;
    }
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", &err, nullptr);
    g_object_unref(pb);
    if (!ok) {
        if (error)
            *error = err ? err->message : "cannot save";
        if (err)
            g_error_free(err);
    }
    return ok;
}

} // namespace qvhost
