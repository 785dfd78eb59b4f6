// The web engine module: browser pages as WebKitWebViews. Loaded by the GTK
// back-end when a browser is first needed (see platform/gtk/web_engine.h); it
// links WebKitGTK, the plug-in's module does not.
#include "platform/gtk/web_engine.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace platform::gtk {
namespace {

// The page that starts a web process before any view needs it.
constexpr const char* kWarmUpPage = "about:blank";

// How often one load is repeated after the network process dropped it unsent.
constexpr int kNetworkRetries = 3;

// The certificates a page accepted for a host (each checked by the plug-in
// against the CAs it trusts), given again to each new context below, so that
// a page made after the last one closed does not meet the certificate error
// and load again.
// UI thread only; kept for the life of the process, as the module is.
struct Allowance {
    GTlsCertificate* certificate;
    std::string host;
};

std::vector<Allowance>& allowances() {
    static auto* list = new std::vector<Allowance>;
    return *list;
}

void remember_allowance(GTlsCertificate* certificate, const char* host) {
    for (const Allowance& a : allowances())
        if (a.host == host && g_tls_certificate_is_same(a.certificate, certificate))
            return;
    allowances().push_back({G_TLS_CERTIFICATE(g_object_ref(certificate)), host});
}

// The one context of all pages alive, with one reference per page: made for
// the first page, gone with the last, and with it WebKit's network process.
// (WebKit's default context would keep that process and its caches for the
// rest of the host's run once one page had been shown; a context per page
// would start a network process per page.) It is ephemeral: nothing of the
// sessions' pages is kept on disk. UI thread only.
WebKitWebContext* g_context = nullptr;

WebKitWebContext* shared_context() {
    if (g_context)
        return WEBKIT_WEB_CONTEXT(g_object_ref(g_context));
    g_context = webkit_web_context_new_ephemeral();
    g_object_add_weak_pointer(G_OBJECT(g_context), reinterpret_cast<gpointer*>(&g_context));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    for (const Allowance& a : allowances())
        webkit_web_context_allow_tls_certificate_for_host(g_context, a.certificate, a.host.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    return g_context;
}

class WebKitPage final : public WebPage {
  public:
    WebKitPage() : m_scripts(g_cancellable_new()) {}

    ~WebKitPage() override {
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
        // This page's reference to the shared context; with the last page's,
        // WebKit ends the network process too.
        g_object_unref(m_context);
    }

    void warm_up() override {
        if (m_web)
            return;
        make_view();
        hold_off_screen(800, 600);
        // An empty page is enough to start the web process; it is never reported,
        // also when the page is handed to a view before it stands.
        m_warming = true;
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_web), kWarmUpPage);
    }

    bool warm() const override { return m_warm; }

    void attach(WebPageEvents& events, GtkWidget* container, int x, int y, int width,
                int height) override {
        if (m_events)
            return;
        if (!m_web)
            make_view();
        m_events = &events;
        if (container && !GTK_IS_CONTAINER(container))
            container = nullptr;
        if (!container) {
            // No host container (a host without a desktop): an off-screen window
            // still runs the page.
            hold_off_screen(width, height);
        } else {
            if (m_holder) {
                // A warmed view leaves its off-screen window for the tab; our own
                // reference keeps it alive between the two.
                gtk_container_remove(GTK_CONTAINER(m_holder), m_web);
                gtk_widget_destroy(m_holder);
                g_object_unref(m_holder);
                m_holder = nullptr;
            }
            if (GTK_IS_FIXED(container))
                gtk_fixed_put(GTK_FIXED(container), m_web, x, y);
            else
                gtk_container_add(GTK_CONTAINER(container), m_web);
        }
        move(x, y, width, height);
        gtk_widget_show(m_web);
    }

    void load(const std::string& uri) override {
        m_network_retries = 0;
        m_repeating.clear();
        if (m_web)
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_web), uri.c_str());
    }

    void move(int x, int y, int width, int height) override {
        if (!m_web)
            return;
        // In a box-like container the view fills it by expanding; only a fixed
        // layout takes positions.
        GtkWidget* parent = gtk_widget_get_parent(m_web);
        if (parent && GTK_IS_FIXED(parent)) {
            gtk_fixed_move(GTK_FIXED(parent), m_web, x, y);
            gtk_widget_set_size_request(m_web, width, height);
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
                                            m_scripts, &WebKitPage::on_script_done, pending);
    }

    GtkWidget* widget() override { return m_web; }

  private:
    void make_view() {
        m_context = shared_context();
        m_web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, nullptr));
        g_object_ref_sink(m_web);
        gtk_widget_set_hexpand(m_web, TRUE);
        gtk_widget_set_vexpand(m_web, TRUE);
        gtk_widget_set_halign(m_web, GTK_ALIGN_FILL);
        gtk_widget_set_valign(m_web, GTK_ALIGN_FILL);
        g_signal_connect(m_web, "decide-policy", G_CALLBACK(&WebKitPage::on_decide_policy), this);
        g_signal_connect(m_web, "load-changed", G_CALLBACK(&WebKitPage::on_load_changed), this);
        g_signal_connect(m_web, "load-failed", G_CALLBACK(&WebKitPage::on_load_failed), this);
        g_signal_connect(m_web, "load-failed-with-tls-errors",
                         G_CALLBACK(&WebKitPage::on_tls_error), this);
        g_signal_connect(m_web, "script-dialog", G_CALLBACK(&WebKitPage::on_script_dialog), this);
    }

    void hold_off_screen(int width, int height) {
        if (m_holder)
            return;
        m_holder = gtk_offscreen_window_new();
        g_object_ref_sink(m_holder);
        gtk_window_set_default_size(GTK_WINDOW(m_holder), width, height);
        gtk_container_add(GTK_CONTAINER(m_holder), m_web);
        gtk_widget_show(m_web);
        gtk_widget_show(m_holder);
    }

    // Reports a before-navigate once per address of a load: WebKit may tell about
    // a redirect target both as a policy decision and as a redirect.
    void before(const std::string& url) {
        if (url.empty() || url == m_last_before)
            return;
        m_last_before = url;
        // A load asked for again is the navigation already reported, not a new one.
        if (url == m_repeating) {
            m_repeating.clear();
            return;
        }
        m_events->before_navigate(url);
    }

    // Asks again for a load that failed before its request reached the server,
    // as the same navigation (no second before-navigate). Only a GET can be asked
    // for again: the view can load an address, not send a form's data, and a GET
    // of a form's target would be another request. False when it is not repeated.
    bool repeat_load(WebKitWebView* web, const char* failing_uri) {
        if (!failing_uri || (failing_uri == m_decided_address && m_decided_method != "GET"))
            return false;
        m_retrying = true;
        m_repeating = failing_uri;
        m_last_before.clear();
        webkit_web_view_load_uri(web, failing_uri);
        return true;
    }

    // Notes the failure the current load ends with once it finishes.
    void failed(const char* failing_uri, GTlsCertificateFlags certificate, std::string reason) {
        m_failed_address = m_error_page = failing_uri ? failing_uri : "";
        m_failure = {};
        m_failure.url = m_failed_address;
        if (GUri* parsed = g_uri_parse(m_failed_address.c_str(), G_URI_FLAGS_NONE, nullptr)) {
            if (const char* host = g_uri_get_host(parsed))
                m_failure.host = host;
            g_uri_unref(parsed);
        }
        m_failure.certificate = certificate;
        m_failure.reason = std::move(reason);
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, WebKitPage* self) {
        if (!self->m_events || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && !(self->m_warming && std::string_view(uri) == kWarmUpPage)) {
            const std::string url = uri;
            const char* method = webkit_uri_request_get_http_method(request);
            self->m_decided_address = url;
            self->m_decided_method = method ? method : "GET";
            self->m_error_page.clear();
            self->before(url);
        }
        return FALSE; // never cancelled: the default decision loads the page
    }

    static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, WebKitPage* self) {
        const char* uri = webkit_web_view_get_uri(web);
        const std::string url = uri ? uri : "";
        if (self->m_warming || !self->m_events) {
            // A warming view: its empty page stands once the web process runs. A
            // view's first page is asked for after this load's end, or cuts it
            // short (then this load ends first, as cancelled).
            if (event == WEBKIT_LOAD_FINISHED) {
                self->m_warming = false;
                self->m_warm = true;
            }
            return;
        }
        // The view's own address names the latest page asked for, even before
        // that page's navigation has begun; the page a load event is about is
        // the one its navigation decided on (redirects included).
        const std::string& decided =
            self->m_decided_address.empty() ? url : self->m_decided_address;
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->m_load_address = decided;
            return;
        case WEBKIT_LOAD_REDIRECTED:
            self->m_load_address = decided;
            self->before(decided);
            return;
        case WEBKIT_LOAD_COMMITTED:
            // The page that now stands; its end may be heard of only after the
            // next page was asked for, when the view already names that one.
            self->m_committed_address = self->m_load_address.empty() ? url : self->m_load_address;
            return;
        case WEBKIT_LOAD_FINISHED: {
            self->m_last_before.clear();
            self->m_load_address.clear();
            const std::string committed = self->m_committed_address;
            if (!self->m_error_page.empty() && self->m_failed_address.empty() &&
                url == self->m_error_page) {
                // WebKit's error page for a load already reported as ended: no
                // second end for the same failure.
                self->m_error_page.clear();
                self->m_committed_address.clear();
                return;
            }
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
            if (self->m_failed_address.empty() && self->m_committed_address.empty()) {
                // A load given up before any page stood or failed (the next one
                // was asked for first): no page ended. The view's own address
                // would name the next page before it has even begun.
                return;
            }
            self->m_committed_address.clear();
            self->m_network_retries = 0;
            if (!self->m_failed_address.empty()) {
                // A load that failed ends as failed, once: the error page WebKit
                // shows for it next is no page of its own.
                PageLoadFailure failure = std::move(self->m_failure);
                self->m_failure = {};
                self->m_failed_address.clear();
                self->m_events->navigate_failed(failure);
                return;
            }
            // The page that ended is the one that stood last: the view's own
            // address may already name a page asked for since.
            const std::string ended = !committed.empty() ? committed : url;
            self->m_events->navigate_complete(ended);
            return;
        }
        }
    }

    static gboolean on_load_failed(WebKitWebView* web, WebKitLoadEvent, const char* failing_uri,
                                   GError* error, WebKitPage* self) {
        if (!self->m_events || self->m_warming)
            return FALSE;
        if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
            self->m_superseded = true;
        } else if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
                   failing_uri && self->m_network_retries < kNetworkRetries &&
                   self->repeat_load(web, failing_uri)) {
            // The network process dropped the request before it was sent
            // (no navigation of ours or the page's replaced it: that one reports
            // WebKit's own cancellation). Nothing reached the server, so the page
            // is asked for again instead of ending on an error page. A dropped
            // POST ends as failed, below.
            ++self->m_network_retries;
            return TRUE; // no error page for a load being repeated
        } else if (self->m_failed_address.empty() || !self->m_failure.certificate) {
            // (A certificate failure, told first, keeps its own account.)
            self->failed(failing_uri, static_cast<GTlsCertificateFlags>(0),
                         error ? error->message : "");
        }
        return FALSE; // WebKit shows its error page
    }

    static gboolean on_tls_error(WebKitWebView* web, const char* failing_uri,
                                 GTlsCertificate* certificate, GTlsCertificateFlags found,
                                 WebKitPage* self) {
        GUri* parsed = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
        const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
        const GTlsCertificateFlags problems =
            self->m_events ? self->m_events->certificate_problems(certificate, host, found) : found;
        const bool trusted = self->m_events && !problems;
        if (trusted) {
            // Checked against our CA and the host name: accept exactly this
            // certificate for this host and load the page again.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(web),
                                                              certificate, host);
            G_GNUC_END_IGNORE_DEPRECATIONS
            remember_allowance(certificate, host);
        }
        // Accepted now, the page is asked for again; a form's POST cannot be, and
        // ends as failed (WebKit's error page) like an untrusted certificate.
        const bool repeated = trusted && self->repeat_load(web, failing_uri);
        if (!repeated)
            self->failed(failing_uri, problems ? problems : G_TLS_CERTIFICATE_GENERIC_ERROR,
                         "TLS certificate check failed");
        if (parsed)
            g_uri_unref(parsed);
        return repeated;
    }

    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, WebKitPage* self) {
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
        // A warming view's empty page shows nothing; suppressed all the same.
        const bool suppressed =
            !self->m_events || self->m_events->script_dialog(kind, message ? message : "");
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
        if (pending->done)
            pending->done(ok, text);
    }

    WebPageEvents* m_events = nullptr; ///< null while detached (warming)
    bool m_warming = false;            ///< the empty page of warm_up() is loading
    bool m_warm = false;
    WebKitWebContext* m_context = nullptr;
    GtkWidget* m_web = nullptr;
    GtkWidget* m_holder = nullptr;
    std::string m_last_before;
    std::string m_repeating;       ///< a load asked for again: its navigation was reported
    std::string m_decided_address; ///< the main frame's last navigation and its method
    std::string m_decided_method;
    std::string m_error_page; ///< WebKit's error page for this address comes next
    bool m_retrying = false;
    bool m_superseded = false;
    int m_network_retries = 0; ///< repeats of the current load the network dropped
    std::string m_failed_address;
    PageLoadFailure m_failure;  ///< how the load of m_failed_address failed
    std::string m_load_address; ///< the page the load under way is for
    std::string m_committed_address;
    GCancellable* m_scripts; ///< cancelled when the peer dies
};

class WebKitEngine final : public WebEngine {
  public:
    std::unique_ptr<WebPage> make_page() override { return std::make_unique<WebKitPage>(); }
};

} // namespace
} // namespace platform::gtk

extern "C" __attribute__((visibility("default"))) platform::gtk::WebEngine*
qv_web_engine(int version) {
    if (version != platform::gtk::kWebEngineVersion)
        return nullptr;
    static auto* engine = new platform::gtk::WebKitEngine; // lives as long as the process
    return engine;
}
