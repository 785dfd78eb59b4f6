// The least the browser can take from Close pressed on the viewing page to the
// return address: the part of "Close pressed -> the signed copy shown" that no
// client can skip, since it learns of the Close only when the service sends the
// browser to the return address. The page is the one the plug-in shows: a
// viewing page of the completed envelope, asked for with the plug-in's own
// reissue (RequestEnvelope, RequestRecipientToken on a fresh thread), loaded
// untimed into a WebKit view of a plain GTK window whose web process already
// stands, as the session tab's does after the signing page. Timed from the
// click being asked for (the same script the host benchmark runs in the
// session tab) to WebKit's policy decision for the return address, where the
// plug-in's browser reports it; the navigation is then ignored.
//
// usage: bench_close_page_floor --settings FILE [--email ADDRESS]
//   FILE is the plug-in's settings file; the password comes from
//   $QV_BENCH_PASSWORD (default: the demo member's).
//
// Prints "ready", then answers each line read from standard input,
//   ENVELOPE_ID <TAB> RETURN_ADDRESS_PART
// (an envelope the member signed, and a part of the return address to wait
// for), with one line:
//   close_ms=…
// or "error=…". It ends when standard input closes.
#include "service/service_settings.h"
#include "session/flows.h"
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
#include <webkit2/webkit2.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Options {
    std::string settings_file;
    std::string email = "demo@quarvel.example";
    std::string password = "demo-pass-1";
};

struct Floor {
    Options options;
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    GTlsCertificate* ca = nullptr;
    GMainLoop* loop = nullptr;
    std::string pending;
    // One load or one Close at a time.
    std::string watch_for; ///< the part of the return address a Close waits for
    bool retrying = false;
    bool finished = false;
    bool returned = false;
    std::string error;
};

// The viewing page of `envelope`, as the plug-in's reissue asks for it.
std::string viewing_address(const Options& o, const std::string& envelope, std::string& error) {
    std::array<char, session::kReissuedAddressSize> address{};
    std::thread worker([&] {
        try {
            if (!session::reissue_recipient_token(o.password.c_str(), envelope.c_str(),
                                                  o.email.c_str(), o.email.c_str(), address))
                error = "no viewing address";
        } catch (const std::exception& e) {
            error = e.what();
        } catch (const char* text) {
            error = text;
        }
    });
    worker.join();
    return address.data();
}

gboolean on_tls_error(WebKitWebView* web, const char* failing_uri, GTlsCertificate* certificate,
                      GTlsCertificateFlags, Floor* f) {
    // As the plug-in's browser: accepted for the host when issued by the local
    // service's CA, and the page loaded again.
    f->retrying = true;
    if (!bench::accept_if_issued_by(web, failing_uri, certificate, f->ca)) {
        f->retrying = false;
        f->error = "untrusted certificate";
        return FALSE;
    }
    return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, Floor* f) {
    if (!f->returned)
        f->error = error ? error->message : "load failed";
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Floor* f) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    if (f->retrying) {
        f->retrying = false;
        return;
    }
    f->finished = true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, Floor* f) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || f->watch_for.empty())
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || std::string(uri).find(f->watch_for) == std::string::npos)
        return FALSE;
    f->returned = true;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Runs the main loop until `done` or an error, for at most 60 s.
template <typename Done> void run_until(Floor& f, Done done, const char* what) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done() && f.error.empty() && Clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    if (!done() && f.error.empty())
        f.error = std::string(what) + " did not happen within 60 s";
}

bool load(Floor& f, const std::string& url) {
    f.finished = f.retrying = f.returned = false;
    f.watch_for.clear();
    f.error.clear();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(f.view), url.c_str());
    run_until(
        f, [&] { return f.finished; }, "the viewing page's load");
    return f.error.empty();
}

// Close pressed: the time to the return address's policy decision.
double press_close(Floor& f, const std::string& return_part) {
    f.returned = false;
    f.watch_for = return_part;
    const auto start = Clock::now();
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(f.view),
                                        "(function(){var e=document.getElementById(\"close\");"
                                        "if(!e)return 'missing';e.click();return 'pressed';})()",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    run_until(
        f, [&] { return f.returned; }, "the return address");
    const double ms = ms_since(start);
    f.watch_for.clear();
    return ms;
}

void one_round(Floor& f, const std::string& line) {
    const auto tab = line.find('\t');
    std::string error;
    if (tab == std::string::npos) {
        std::printf("error=expected ENVELOPE<TAB>RETURN_PART\n");
    } else {
        const std::string envelope = line.substr(0, tab);
        const std::string url = viewing_address(f.options, envelope, error);
        double ms = 0;
        if (error.empty() && load(f, url))
            ms = press_close(f, line.substr(tab + 1));
        if (error.empty())
            error = f.error;
        if (error.empty())
            std::printf("close_ms=%.2f\n", ms);
        else
            std::printf("error=%s\n", error.c_str());
    }
    std::fflush(stdout);
}

gboolean on_stdin(gint fd, GIOCondition, gpointer data) {
    auto& f = *static_cast<Floor*>(data);
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        g_main_loop_quit(f.loop);
        return G_SOURCE_REMOVE;
    }
    f.pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = f.pending.find('\n'); end != std::string::npos; end = f.pending.find('\n')) {
        const std::string line = f.pending.substr(0, end);
        f.pending.erase(0, end + 1);
        one_round(f, line);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    Floor f;
    Options& o = f.options;
    if (const char* p = std::getenv("QV_BENCH_PASSWORD"))
        o.password = p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--settings" && i + 1 < argc)
            o.settings_file = argv[++i];
        else if (a == "--email" && i + 1 < argc)
            o.email = argv[++i];
        else
            o.settings_file.clear();
    }
    if (o.settings_file.empty()) {
        std::cerr << "usage: bench_close_page_floor --settings FILE [--email ADDRESS]\n";
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << "bench_close_page_floor: no display\n";
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    service::ServiceSettings settings;
    try {
        settings = service::ServiceSettings::load(o.settings_file);
    } catch (const std::exception& e) {
        std::cerr << "cannot use " << o.settings_file << ": " << e.what() << "\n";
        return 1;
    }
    service::ServiceSettings::set_current(settings);
    GError* error = nullptr;
    f.ca = g_tls_certificate_new_from_file(settings.ca_file.c_str(), &error);
    if (!f.ca) {
        std::cerr << "cannot read " << settings.ca_file << ": " << (error ? error->message : "")
                  << "\n";
        return 1;
    }
    // The size of the host's window, so the page lays out as in a session tab.
    f.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(f.window), 1100, 780);
    f.view = webkit_web_view_new();
    g_signal_connect(f.view, "load-changed", G_CALLBACK(on_load_changed), &f);
    g_signal_connect(f.view, "load-failed", G_CALLBACK(on_load_failed), &f);
    g_signal_connect(f.view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), &f);
    g_signal_connect(f.view, "decide-policy", G_CALLBACK(on_decide_policy), &f);
    gtk_container_add(GTK_CONTAINER(f.window), f.view);
    gtk_widget_show_all(f.window);
    // The web process starts here, before the first round, as the session tab's
    // has started with the signing page.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(f.view), "<p>ready</p>", "about:blank");
    run_until(
        f, [&] { return f.finished; }, "the first page");
    std::printf("ready\n");
    std::fflush(stdout);

    f.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(0, G_IO_IN, on_stdin, &f);
    g_main_loop_run(f.loop);
    g_main_loop_unref(f.loop);
    gtk_widget_destroy(f.window);
    g_object_unref(f.ca);
    curl_global_cleanup();
    return 0;
}
