// The least a Sign can take before its signing page stands in a browser: the
// four Sign exchanges (Login, CreateEnvelope with a small PDF, SendEnvelope,
// RequestRecipientToken) made with the plug-in's own service client on a fresh
// thread, as a session worker makes them, then one load of the signing page they
// yield in a WebKit view of a plain GTK window whose web process already runs
// (started beforehand on an empty page), with nothing in between.
//
// usage: bench_signing_page_floor --port N --ca FILE [--host NAME] [--email ADDRESS]
//        the password comes from $QV_BENCH_PASSWORD (default: the demo member's).
//
// Runs one warm-up round (it also accepts the local service's certificate, as the
// plug-in's browser does on its first load), prints "ready", then one round per
// line read from standard input, each answered by one line:
//   exchanges_ms=… started_view_load_ms=… load_ms=… floor_ms=… same_view_load_ms=… url=…
// exchanges_ms + started_view_load_ms is the bound (the page in a running web
// process). For comparison: load_ms is another such page in a new view whose web
// process starts for it (floor_ms = exchanges_ms + load_ms), same_view_load_ms
// another loaded into the view that has just shown one from the same service.
// It ends when standard input closes. A round that fails prints "error=…".
#include "service/operations.h"
#include "service/service_settings.h"
#include "session/text_encoding.h"
#include "small_pdf.h"
#include "webkit_floor.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string host = "localhost";
    int port = 0;
    std::string ca_file;
    std::string email = "demo@quarvel.example";
    std::string password = "demo-pass-1";
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The smallest valid one-page PDF, as Base64.
std::string small_pdf_base64() {
    const std::string pdf = bench::small_pdf();
    return session::encode_base64(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
}

// The four exchanges on a thread of their own; the address of the signing page,
// or an empty one with `error` set.
std::string run_exchanges(const Options& o, const std::string& document, std::string& error) {
    std::string url;
    std::thread worker([&] {
        try {
            const std::string api_user =
                service::ServiceSettings::current().integrator_key + o.email;
            const std::array<std::string_view, 1> emails{o.email};
            std::string account_id, user_name, envelope_id, recipient_name, recipient_email;
            service::call_login(o.email, o.password, true, nullptr, account_id, &user_name);
            service::call_create_envelope(account_id, document, api_user, o.password, emails, true,
                                          user_name, "floor.pdf", envelope_id);
            service::call_send_envelope(api_user, o.password, envelope_id, account_id,
                                        recipient_name, recipient_email);
            service::call_request_recipient_token(api_user, o.password, envelope_id, recipient_name,
                                                  recipient_email, url);
        } catch (const service::QuarvelException& e) {
            error = e.what();
        } catch (const char* text) {
            error = text;
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    worker.join();
    return error.empty() ? url : std::string();
}

// One page load in a new view, as a new session tab gets one.
struct Load {
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    GTlsCertificate* ca = nullptr;
    bool retrying = false;
    bool finished = false;
    std::string error;
};

gboolean on_tls_error(WebKitWebView* web, const char* failing_uri, GTlsCertificate* certificate,
                      GTlsCertificateFlags, Load* load) {
    // As the plug-in's browser: accepted for the host when issued by the local
    // service's CA, and the page loaded again.
    load->retrying = true;
    if (!bench::accept_if_issued_by(web, failing_uri, certificate, load->ca)) {
        load->retrying = false;
        load->error = "untrusted certificate";
        return FALSE;
    }
    return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, Load* load) {
    load->error = error ? error->message : "load failed";
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Load* load) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    if (load->retrying) {
        load->retrying = false;
        return;
    }
    load->finished = true;
}

// Loads `url` and runs the main loop until it has finished; the time from the
// load request to its end. With `new_view` the page goes into a new view in
// `window` (replacing the previous one), as in a new session tab; without, into
// the view that shows the previous page (its web process already stands).
void make_view(Load& load) {
    if (load.view)
        gtk_widget_destroy(load.view);
    load.view = webkit_web_view_new();
    g_signal_connect(load.view, "load-changed", G_CALLBACK(on_load_changed), &load);
    g_signal_connect(load.view, "load-failed", G_CALLBACK(on_load_failed), &load);
    g_signal_connect(load.view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), &load);
    gtk_container_add(GTK_CONTAINER(load.window), load.view);
    gtk_widget_show(load.view);
}

double load_page(Load& load, const std::string& url, bool new_view) {
    if (new_view || !load.view)
        make_view(load);
    load.finished = false;
    load.retrying = false;
    load.error.clear();
    const auto start = Clock::now();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(load.view), url.c_str());
    const auto deadline = start + std::chrono::seconds(60);
    while (!load.finished && load.error.empty() && Clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    if (!load.finished && load.error.empty())
        load.error = "the page did not finish loading within 60 s";
    return ms_since(start);
}

// A new view whose web process has started and shown an empty page, as the
// plug-in keeps one for the next session tab.
void make_started_view(Load& load) {
    make_view(load);
    load_page(load, "about:blank", false);
}

struct Rounds {
    Options options;
    std::string document;
    Load load;
    GMainLoop* loop = nullptr;
    std::string pending;
};

// One round: the exchanges, the load of their page in a new view whose web
// process was started beforehand (with an empty page); then, for comparison,
// the exchanges once more with their page loaded in a new view (its web process
// starts for it), and once more loaded in that same view (the process has just
// shown such a page).
bool one_round(Rounds& r, bool print) {
    std::string error;
    make_started_view(r.load);
    error = r.load.error;
    auto start = Clock::now();
    const std::string url = error.empty() ? run_exchanges(r.options, r.document, error) : "";
    const double exchanges = ms_since(start);
    double started = 0, loaded = 0, reloaded = 0;
    if (error.empty()) {
        started = load_page(r.load, url, false);
        error = r.load.error;
    }
    if (error.empty()) {
        const std::string fresh = run_exchanges(r.options, r.document, error);
        if (error.empty()) {
            loaded = load_page(r.load, fresh, true);
            error = r.load.error;
        }
    }
    if (error.empty()) {
        const std::string again = run_exchanges(r.options, r.document, error);
        if (error.empty()) {
            reloaded = load_page(r.load, again, false);
            error = r.load.error;
        }
    }
    if (!print && error.empty())
        return true;
    if (!error.empty())
        std::printf("error=%s\n", error.c_str());
    else
        std::printf("exchanges_ms=%.2f started_view_load_ms=%.2f load_ms=%.2f floor_ms=%.2f "
                    "same_view_load_ms=%.2f url=%s\n",
                    exchanges, started, loaded, exchanges + loaded, reloaded, url.c_str());
    std::fflush(stdout);
    return error.empty();
}

gboolean on_stdin(gint fd, GIOCondition, gpointer data) {
    auto& r = *static_cast<Rounds*>(data);
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        g_main_loop_quit(r.loop);
        return G_SOURCE_REMOVE;
    }
    r.pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = r.pending.find('\n'); end != std::string::npos; end = r.pending.find('\n')) {
        r.pending.erase(0, end + 1);
        one_round(r, true);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    Rounds r;
    Options& o = r.options;
    if (const char* p = std::getenv("QV_BENCH_PASSWORD"))
        o.password = p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--port" && has_value)
            o.port = std::atoi(argv[++i]);
        else if (a == "--ca" && has_value)
            o.ca_file = argv[++i];
        else if (a == "--host" && has_value)
            o.host = argv[++i];
        else if (a == "--email" && has_value)
            o.email = argv[++i];
        else
            o.port = 0;
    }
    if (o.port <= 0 || o.ca_file.empty()) {
        std::cerr << "usage: bench_signing_page_floor --port N --ca FILE [--host NAME] "
                     "[--email ADDRESS]\n";
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << "bench_signing_page_floor: no display\n";
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    service::ServiceSettings settings = service::ServiceSettings::current();
    settings.service_host = o.host;
    settings.service_port = o.port;
    settings.ca_file = o.ca_file;
    service::ServiceSettings::set_current(settings);

    GError* error = nullptr;
    r.load.ca = g_tls_certificate_new_from_file(o.ca_file.c_str(), &error);
    if (!r.load.ca) {
        std::cerr << "cannot read " << o.ca_file << ": " << (error ? error->message : "") << "\n";
        return 1;
    }
    r.document = small_pdf_base64();
    // The size of the host's window, so the page lays out as in a session tab.
    r.load.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(r.load.window), 1100, 780);
    gtk_widget_show(r.load.window);

    if (!one_round(r, false))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    r.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(0, G_IO_IN, on_stdin, &r);
    g_main_loop_run(r.loop);
    g_main_loop_unref(r.loop);
    gtk_widget_destroy(r.load.window);
    g_object_unref(r.load.ca);
    curl_global_cleanup();
    return 0;
}
