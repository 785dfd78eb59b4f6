// The HTML view of the GTK back-end: a page of the web engine module, loaded
// when a browser is first needed, inside the host's tab container.
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/web_engine.h"
#include "platform/html_view.h"
#include "platform/log.h"
#include "platform/utf8.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::gtk {
namespace {

// CAs the web view accepts server certificates from, besides the system's.
std::vector<GTlsCertificate*>& trusted_cas() {
    static auto* list = new std::vector<GTlsCertificate*>; // lives as long as the process
    return *list;
}

// What is wrong with `certificate` for `host` measured against our CAs: none
// when one of them issued it and it is valid for `host`; the problems found
// against the CA that issued it; `found` (WebKit's, against the system's CAs)
// when none of ours did.
GTlsCertificateFlags problems_against_our_cas(GTlsCertificate* certificate, const char* host,
                                              GTlsCertificateFlags found) {
    if (!certificate || !host)
        return found ? found : G_TLS_CERTIFICATE_GENERIC_ERROR;
    GSocketConnectable* identity = g_network_address_new(host, 0);
    GTlsCertificateFlags problems = found;
    for (GTlsCertificate* ca : trusted_cas()) {
        const GTlsCertificateFlags flags = g_tls_certificate_verify(certificate, identity, ca);
        if (!(flags & G_TLS_CERTIFICATE_UNKNOWN_CA)) {
            problems = flags; // issued by this CA: only its own problems count
            if (!flags)
                break;
        }
    }
    g_object_unref(identity);
    return problems;
}

// The platform's names for GLib's certificate problems.
unsigned certificate_problem_bits(GTlsCertificateFlags flags) {
    static constexpr std::pair<GTlsCertificateFlags, CertificateProblem> kBits[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, certificate_unknown_issuer},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, certificate_wrong_host},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, certificate_not_yet_valid},
        {G_TLS_CERTIFICATE_EXPIRED, certificate_expired},
        {G_TLS_CERTIFICATE_REVOKED, certificate_revoked},
        {G_TLS_CERTIFICATE_INSECURE, certificate_insecure},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, certificate_unusable},
    };
    unsigned bits = 0;
    for (const auto& [flag, bit] : kBits)
        if (flags & flag)
            bits |= bit;
    return bits;
}

constexpr const char* kEngineFile = "quarvel_docusign_web.so";

// The engine module lies beside the file this code is in: the plug-in's module,
// or a test program that links the back-end. QUARVEL_DOCUSIGN_WEB_ENGINE names
// another file (set by whoever starts the process, like the loader's own paths).
std::string engine_path() {
    if (const char* chosen = std::getenv("QUARVEL_DOCUSIGN_WEB_ENGINE"); chosen && *chosen)
        return chosen;
    std::string file;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&engine_path), &info) && info.dli_fname &&
        std::string(info.dli_fname).find('/') != std::string::npos)
        file = info.dli_fname;
    if (file.empty()) {
        // The main program: dladdr names it only as it was started.
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0)
            file.assign(exe, static_cast<std::size_t>(n));
    }
    const auto slash = file.rfind('/');
    return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/" +
           kEngineFile;
}

struct EngineState {
    WebEngine* engine = nullptr;
    std::string error;              ///< why the last attempt failed
    std::unique_ptr<WebPage> spare; ///< a started page for the next view
    guint spare_start = 0;          ///< the main-loop source that will start one
};

EngineState& engine_state() {
    static auto* state = new EngineState; // lives as long as the process, like the module
    return *state;
}

// The engine, loaded at the first call that finds it; null with the reason in
// the state while it cannot be loaded (each call tries again: a package
// installed meanwhile is found). The module is never unloaded.
WebEngine* web_engine() {
    EngineState& st = engine_state();
    if (st.engine)
        return st.engine;
    const std::string path = engine_path();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        st.error = why ? why : "cannot load " + path;
        return nullptr;
    }
    auto entry = reinterpret_cast<WebEngineEntry>(dlsym(module, kWebEngineEntry));
    WebEngine* engine = entry ? entry(kWebEngineVersion) : nullptr;
    if (!engine) {
        st.error = path + (entry ? " is of another version of the plug-in"
                                 : " is not the plug-in's web engine");
        return nullptr;
    }
    st.error.clear();
    st.engine = engine;
    return engine;
}

// The page for a new view: the spare, warm or still starting (its web process
// is on its way either way), else a new one. A spare asked for but not made yet
// is not made any more: this view is the one it was for.
std::unique_ptr<WebPage> take_page() {
    EngineState& st = engine_state();
    if (st.spare_start) {
        g_source_remove(st.spare_start);
        st.spare_start = 0;
    }
    if (st.spare)
        return std::move(st.spare);
    WebEngine* engine = web_engine();
    return engine ? engine->make_page() : nullptr;
}

// Makes the spare page once the main loop is idle: after what the user's action
// shows (a menu, a dialog, a session tab's first page) has been drawn and sent.
gboolean start_spare_page(gpointer) {
    EngineState& st = engine_state();
    st.spare_start = 0;
    guarded("starting a browser", [&] {
        if (st.spare)
            return;
        if (WebEngine* engine = web_engine()) {
            st.spare = engine->make_page();
            st.spare->warm_up();
        }
    });
    return G_SOURCE_REMOVE;
}

// One HTML view's peer: forwards to its page and brings the page's reports to
// the view, each failure caught here.
class WebPeer final : public HtmlPeer, private WebPageEvents {
  public:
    WebPeer(HtmlView& view, std::unique_ptr<WebPage> page)
        : m_view(view), m_handle(view.handle()), m_page(std::move(page)) {}

    void create(void* container_native, const Rect& rect) override {
        if (!m_page)
            return; // no engine: the failure was told at the command that wanted a browser
        GtkWidget* container = container_native && GTK_IS_CONTAINER(container_native)
                                   ? GTK_WIDGET(container_native)
                                   : nullptr;
        m_page->attach(*this, container, rect.x, rect.y, rect.width, rect.height);
    }
    void navigate(const std::u16string& url) override {
        if (m_page)
            m_page->load(uri_for(url));
    }
    void move(const Rect& rect) override {
        if (m_page)
            m_page->move(rect.x, rect.y, rect.width, rect.height);
    }
    void run_script(const std::string& script,
                    std::function<void(bool ok, std::string result)> done) override {
        if (!m_page)
            return;
        m_page->run_script(script, [done = std::move(done)](bool ok, std::string result) {
            guarded("script result", [&] {
                if (done)
                    done(ok, std::move(result));
            });
        });
    }
    void* native_widget() override { return m_page ? m_page->widget() : nullptr; }

  private:
    void before_navigate(const std::string& url) override {
        guarded("before-navigate", [&] { m_view.handle_before_navigate(to_utf16(url)); });
    }
    void navigate_complete(const std::string& url) override {
        guarded("navigate-complete", [&] {
            if (is_window(m_handle))
                m_view.handle_navigate_complete(to_utf16(url));
        });
    }
    bool script_dialog(const char* kind, const std::string& message) override {
        bool suppressed = false;
        guarded("script dialog", [&] { suppressed = m_view.handle_script_dialog(kind, message); });
        return suppressed;
    }
    void navigate_failed(const PageLoadFailure& failure) override {
        guarded("navigate-failed", [&] {
            if (!is_window(m_handle))
                return;
            LoadFailure f;
            f.url = to_utf16(failure.url);
            f.host = failure.host;
            f.certificate_problems = certificate_problem_bits(failure.certificate);
            f.reason = failure.reason;
            m_view.handle_navigate_failed(f);
        });
    }
    GTlsCertificateFlags certificate_problems(GTlsCertificate* certificate, const char* host,
                                              GTlsCertificateFlags found) override {
        return problems_against_our_cas(certificate, host, found);
    }

    HtmlView& m_view;
    WindowHandle m_handle;
    std::unique_ptr<WebPage> m_page;
};

} // namespace

bool load_web_engine(std::string* error) {
    if (web_engine())
        return true;
    if (error)
        *error = engine_state().error;
    return false;
}

void keep_spare_page(bool keep) {
    EngineState& st = engine_state();
    if (!keep) {
        if (st.spare_start) {
            g_source_remove(st.spare_start);
            st.spare_start = 0;
        }
        st.spare.reset();
        return;
    }
    if (st.spare || st.spare_start)
        return;
    st.spare_start = g_idle_add(&start_spare_page, nullptr);
}

bool has_spare_page() {
    const EngineState& st = engine_state();
    return st.spare != nullptr || st.spare_start != 0;
}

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
    return std::make_unique<WebPeer>(view, take_page());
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
