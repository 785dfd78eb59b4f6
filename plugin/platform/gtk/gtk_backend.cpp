#include "platform/gtk/gtk_internal.h"
#include "platform/list_view.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/utf8.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace platform::gtk {
namespace {

std::atomic<bool>& drain_scheduled() {
    static auto* flag = new std::atomic<bool>(false); // lives as long as the process
    return *flag;
}

gboolean drain_on_main_loop(gpointer) {
    // Cleared first: a post made while draining schedules the next round.
    drain_scheduled() = false;
    guarded("posted message", [] { drain_posted_messages(); });
    return G_SOURCE_REMOVE;
}

// Called from any thread by the post queue. g_idle_add is thread-safe and always
// defers, so a post never runs its receiver inside the poster's call.
void wake_main_loop() {
    if (!drain_scheduled().exchange(true))
        g_idle_add_full(G_PRIORITY_DEFAULT, &drain_on_main_loop, nullptr, nullptr);
}

// The deadline of one nested loop: marks it passed, and by firing wakes the loop.
gboolean deadline_passed(gpointer passed) {
    *static_cast<bool*>(passed) = true;
    return G_SOURCE_REMOVE;
}

class GtkBackend final : public Backend {
  public:
    // The waker is the installing back-end's: each one sets its own on creation,
    // so replacing one back-end by another leaves the newer waker in place.
    GtkBackend() { set_queue_waker(&wake_main_loop); }

    Toolkit toolkit() const override { return Toolkit::gtk; }
    std::unique_ptr<DialogPeer> make_dialog_peer(Dialog& dialog) override {
        return gtk::make_dialog_peer(dialog);
    }
    std::unique_ptr<HtmlPeer> make_html_peer(HtmlView& view) override {
        return gtk::make_html_peer(view);
    }
    std::unique_ptr<ListPeer> make_list_peer(ListView& list) override {
        return gtk::make_list_peer(list);
    }

    // Dialog units come from the dialog font as the system measures it: the
    // average width of the 52 Latin letters, and the font's line height.
    DialogFontMetrics dialog_font_metrics(const std::string& font_name, int points) override {
        DialogFontMetrics metrics;
        PangoContext* context = gdk_pango_context_get();
        if (!context)
            return metrics;
        PangoFontDescription* font =
            pango_font_description_from_string(dialog_font_family(font_name).c_str());
        pango_font_description_set_size(font, (points > 0 ? points : 8) * PANGO_SCALE);
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        if (width > 0 && height > 0) {
            metrics.average_char_width = (width / 26 + 1) / 2;
            metrics.char_height = height;
        }
        g_object_unref(layout);
        pango_font_description_free(font);
        g_object_unref(context);
        return metrics;
    }

    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) override {
        // `done` reads what events, posted messages and tasks change on this
        // thread, so each blocking iteration ends after something happened; the
        // only timer is the deadline's (none for a deadline beyond a day).
        bool passed = false;
        guint timer = 0;
        if (deadline <= std::chrono::hours(24))
            timer = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(deadline.count(), 0)),
                                  &deadline_passed, &passed);
        while (!done() && !passed)
            g_main_context_iteration(nullptr, TRUE);
        if (timer && !passed)
            g_source_remove(timer);
        return done();
    }

    std::chrono::milliseconds modal_deadline() const override {
        return std::chrono::hours(24 * 365);
    }

    void* toplevel_of(void* native_widget) override {
        if (!native_widget || !GTK_IS_WIDGET(native_widget))
            return nullptr;
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(native_widget));
        return top && gtk_widget_is_toplevel(top) ? top : nullptr;
    }

    bool open_url(const std::string& url) override {
        GError* error = nullptr;
        const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
        if (!ok) {
            log_error("cannot open " + url, error ? error->message : "unknown error");
            g_clear_error(&error);
        }
        return ok;
    }

    bool trust_ca_file(const std::string& path) override { return add_trusted_ca(path); }
    bool load_browser_engine(std::string* error) override { return load_web_engine(error); }
    void keep_spare_browser(bool keep) override { keep_spare_page(keep); }
    bool has_spare_browser() const override { return has_spare_page(); }
    std::u16string reported_address(const std::u16string& address) override {
        return to_utf16(uri_for(address));
    }
};

} // namespace

std::string dialog_font_family(const std::string& font_name) {
    // The Windows dialog fonts map to the desktop's default sans family.
    if (font_name.empty() || font_name == "MS Shell Dlg" || font_name == "MS Shell Dlg 2" ||
        font_name == "MS Sans Serif" || font_name == "Tahoma" || font_name == "Segoe UI")
        return "Sans";
    return font_name;
}

} // namespace platform::gtk

extern "C" platform::Backend* qv_platform_make_gtk_backend() {
    return new platform::gtk::GtkBackend;
}

namespace platform {
void use_gtk_backend() {
    install_backend(std::unique_ptr<Backend>(qv_platform_make_gtk_backend()));
}
} // namespace platform
