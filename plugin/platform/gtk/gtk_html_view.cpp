// The HTML view as a WebKitWebView inside the host's tab container.
#include "platform/gtk/gtk_internal.h"
#include "platform/html_view.h"
#include "platform/log.h"
#include "platform/utf8.h"

#include <memory>
#include <vector>
#include <webkit2/webkit2.h>

namespace platform::gtk {
namespace {

// CAs the web view accepts server certificates from, besides the system's.
std::vector<GTlsCertificate*>& trusted_cas() {
    static auto* list = new std::vector<GTlsCertificate*>; // lives as long as the process
    return *list;
}

// True when `certificate` is valid for `host` and issued by one of our CAs.
bool is_trusted(GTlsCertificate* certificate, const char* host) {
    if (!certificate || !host)
        return false;
    GSocketConnectable* identity = g_network_address_new(host, 0);
    bool trusted = false;
    for (GTlsCertificate* ca : trusted_cas()) {
        if (g_tls_certificate_verify(certificate, identity, ca) == 0) {
            trusted = true;
            break;
        }
    }
    g_object_unref(identity);
    return trusted;
}

// How often one load is repeated after the network process dropped it unsent.
constexpr int kNetworkRetries = 3;

class WebKitPeer final : public HtmlPeer {
  public:
    explicit WebKitPeer(HtmlView& view)
        : m_view(view), m_handle(view.handle()), m_scripts(g_cancellable_new()) {}

    ~WebKitPeer() override {
        // Scripts still running answer nobody: their callers are gone with the view.
        g_cancellable_cancel(m_scripts);
        g_object_unref(m_scripts);
        if (!m_web)
            return;
        g_signal_handlers_disconnect_by_data(m_web, this);
        gtk_widget_destroy(m_web);
        g_object_unref(m_web);
        if (m_holder) {
            gtk_widget_destroy(m_holder);
            g_object_unref(m_holder);
        }
    }

    void create(void* container_native, const Rect& rect) override {
        m_web = webkit_web_view_new();
        g_object_ref_sink(m_web);
        gtk_widget_set_hexpand(m_web, TRUE);
        gtk_widget_set_vexpand(m_web, TRUE);
        gtk_widget_set_halign(m_web, GTK_ALIGN_FILL);
        gtk_widget_set_valign(m_web, GTK_ALIGN_FILL);
        g_signal_connect(m_web, "decide-policy", G_CALLBACK(&WebKitPeer::on_decide_policy), this);
        g_signal_connect(m_web, "load-changed", G_CALLBACK(&WebKitPeer::on_load_changed), this);
        g_signal_connect(m_web, "load-failed", G_CALLBACK(&WebKitPeer::on_load_failed), this);
        g_signal_connect(m_web, "load-failed-with-tls-errors",
                         G_CALLBACK(&WebKitPeer::on_tls_error), this);
        g_signal_connect(m_web, "script-dialog", G_CALLBACK(&WebKitPeer::on_script_dialog), this);
        GtkWidget* container = container_native && GTK_IS_CONTAINER(container_native)
                                   ? GTK_WIDGET(container_native)
                                   : nullptr;
        if (!container) {
            // No host container (a host without a desktop): an off-screen window
            // still runs the page.
            m_holder = gtk_offscreen_window_new();
            g_object_ref_sink(m_holder);
            gtk_window_set_default_size(GTK_WINDOW(m_holder), rect.width, rect.height);
            container = m_holder;
        }
        if (GTK_IS_FIXED(container))
            gtk_fixed_put(GTK_FIXED(container), m_web, rect.x, rect.y);
        else
            gtk_container_add(GTK_CONTAINER(container), m_web);
        move(rect);
        gtk_widget_show(m_web);
        if (m_holder)
            gtk_widget_show(m_holder);
    }

    void navigate(const std::u16string& url) override {
        m_network_retries = 0;
        if (m_web)
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_web), uri_for(url).c_str());
    }

    void move(const Rect& rect) override {
        if (!m_web)
            return;
        // In a box-like container the view fills it by expanding; only a fixed
        // layout takes positions.
        GtkWidget* parent = gtk_widget_get_parent(m_web);
        if (parent && GTK_IS_FIXED(parent)) {
            gtk_fixed_move(GTK_FIXED(parent), m_web, rect.x, rect.y);
            gtk_widget_set_size_request(m_web, rect.width, rect.height);
        }
        gtk_widget_queue_resize(m_web);
    }

    void run_script(const std::string& script,
                    std::function<void(bool, std::string)> done) override {
        if (!m_web)
            return;
        auto* pending = new PendingScript{std::move(done), G_CANCELLABLE(g_object_ref(m_scripts))};
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_web), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            m_scripts, &WebKitPeer::on_script_done, pending);
    }

    void* native_widget() override { return m_web; }

  private:
    // Reports a before-navigate once per address of a load: WebKit may tell about
    // a redirect target both as a policy decision and as a redirect.
    void before(const std::string& url) {
        if (url.empty() || url == m_last_before)
            return;
        m_last_before = url;
        m_view.handle_before_navigate(to_utf16(url));
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, WebKitPeer* self) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri) {
            const std::string url = uri;
            guarded("before-navigate", [&] { self->before(url); });
        }
        return FALSE; // never cancelled: the default decision loads the page
    }

    static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, WebKitPeer* self) {
        const char* uri = webkit_web_view_get_uri(web);
        const std::string url = uri ? uri : "";
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            return;
        case WEBKIT_LOAD_REDIRECTED:
            guarded("before-navigate", [&] { self->before(url); });
            return;
        case WEBKIT_LOAD_COMMITTED:
            // The page that now stands; its end may be heard of only after the
            // next page was asked for, when the view already names that one.
            self->m_committed_address = url;
            return;
        case WEBKIT_LOAD_FINISHED: {
            self->m_last_before.clear();
            if (self->m_superseded) {
                // A load cut short by the next navigation: the view already names
                // the next page, which reports its own end once it stands.
                self->m_superseded = false;
                self->m_failed_address.clear();
                self->m_committed_address.clear();
                return;
            }
            if (self->m_retrying) {
                // A load being repeated: it failed on our own CA's certificate, or the
                // network process dropped it unsent.
                self->m_retrying = false;
                self->m_failed_address.clear();
                return;
            }
            // The page that ended is the one that failed or the one that stood
            // last: the view's own address may already name a page asked for since.
            const std::string ended = !self->m_failed_address.empty() ? self->m_failed_address
                                      : !self->m_committed_address.empty()
                                          ? self->m_committed_address
                                          : url;
            self->m_failed_address.clear();
            self->m_committed_address.clear();
            self->m_network_retries = 0;
            const WindowHandle handle = self->m_handle;
            guarded("navigate-complete", [&] {
                if (is_window(handle))
                    self->m_view.handle_navigate_complete(to_utf16(ended));
            });
            return;
        }
        }
    }

    static gboolean on_load_failed(WebKitWebView* web, WebKitLoadEvent, const char* failing_uri,
                                   GError* error, WebKitPeer* self) {
        if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
            self->m_superseded = true;
        } else if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
                   failing_uri && self->m_network_retries < kNetworkRetries) {
            // The network process dropped the request before it was sent
            // (no navigation of ours or the page's replaced it: that one reports
            // WebKit's own cancellation). Nothing reached the server, so the page
            // is asked for again instead of ending on an error page.
            ++self->m_network_retries;
            self->m_retrying = true;
            self->m_last_before.clear();
            webkit_web_view_load_uri(web, failing_uri);
            return TRUE; // no error page for a load being repeated
        } else {
            self->m_failed_address = failing_uri ? failing_uri : "";
        }
        return FALSE; // WebKit shows its error page
    }

    static gboolean on_tls_error(WebKitWebView* web, const char* failing_uri,
                                 GTlsCertificate* certificate, GTlsCertificateFlags,
                                 WebKitPeer* self) {
        GUri* parsed = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
        const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
        const bool trusted = is_trusted(certificate, host);
        if (trusted) {
            // Checked against our CA and the host name: accept exactly this
            // certificate for this host and load the page again.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(web),
                                                              certificate, host);
            G_GNUC_END_IGNORE_DEPRECATIONS
            self->m_retrying = true;
            self->m_last_before.clear();
            webkit_web_view_load_uri(web, failing_uri);
        }
        if (parsed)
            g_uri_unref(parsed);
        return trusted;
    }

    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, WebKitPeer* self) {
        const char* kind = "alert";
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            kind = "alert";
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            kind = "confirm";
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            kind = "prompt";
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            kind = "beforeunload";
            break;
        }
        const char* message = webkit_script_dialog_get_message(dialog);
        bool suppressed = false;
        guarded("script dialog", [&] {
            suppressed = self->m_view.handle_script_dialog(kind, message ? message : "");
        });
        return suppressed; // TRUE: handled here, WebKit shows nothing
    }

    // A script's caller and the cancellable that ends with the peer.
    struct PendingScript {
        std::function<void(bool, std::string)> done;
        GCancellable* cancellable;
        ~PendingScript() { g_object_unref(cancellable); }
    };

    static void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingScript> pending(static_cast<PendingScript*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // The peer died first (whatever WebKit made of it): nobody is told.
        if (g_cancellable_is_cancelled(pending->cancellable)) {
            if (value)
                g_object_unref(value);
            g_clear_error(&error);
            return;
        }
        bool ok = value != nullptr;
        std::string text;
        if (value) {
            gchar* s = jsc_value_to_string(value);
            text = s ? s : "";
            g_free(s);
            g_object_unref(value);
        } else {
            text = error ? error->message : "unknown error";
            g_clear_error(&error);
        }
        guarded("script result", [&] {
            if (pending->done)
                pending->done(ok, text);
        });
    }

    HtmlView& m_view;
    WindowHandle m_handle;
    GtkWidget* m_web = nullptr;
    GtkWidget* m_holder = nullptr;
    std::string m_last_before;
    bool m_retrying = false;
    bool m_superseded = false;
    int m_network_retries = 0; ///< repeats of the current load the network dropped
    std::string m_failed_address;
    std::string m_committed_address;
    GCancellable* m_scripts; ///< cancelled when the peer dies
};

} // namespace

std::string uri_for(const std::u16string& address) {
    std::string url = to_utf8(address);
    // A local path is loaded as a file address; anything with a scheme as it is.
    if (!url.empty() && url[0] == '/') {
        if (gchar* uri = g_filename_to_uri(url.c_str(), nullptr, nullptr)) {
            url = uri;
            g_free(uri);
        }
    }
    return url;
}

std::unique_ptr<HtmlPeer> make_html_peer(HtmlView& view) {
    return std::make_unique<WebKitPeer>(view);
}

bool add_trusted_ca(const std::string& path) {
    GError* error = nullptr;
    GTlsCertificate* ca = g_tls_certificate_new_from_file(path.c_str(), &error);
    if (!ca) {
        log_error("cannot read the CA file " + path, error ? error->message : "unknown error");
        g_clear_error(&error);
        return false;
    }
    trusted_cas().push_back(ca);
    return true;
}

} // namespace platform::gtk
