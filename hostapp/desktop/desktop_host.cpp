#include "desktop/desktop_host.h"

#include "desktop/automation_backend.h"
#include "desktop/desktop_internal.h"
#include "desktop/page_view.h"
#include "runtime/host_log.h"
#include "runtime/text.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qvhost {

using json = nlohmann::json;

// ---- construction ---------------------------------------------------------------
DesktopHost::DesktopHost(DesktopOptions options) : m_options(std::move(options)) {}

DesktopHost::~DesktopHost() {
    if (m_rebuild_source)
        g_source_remove(m_rebuild_source);
    m_automation.reset();
    if (m_runtime) {
        m_runtime->unload_plugin();
        m_runtime->set_event_sink(nullptr);
    }
    m_runtime.reset();
    m_views.clear();
}

int DesktopHost::run() {
    m_runtime = std::make_unique<HostRuntime>(m_options.runtime, this);
    if (m_options.automation_stdio || !m_options.automation_socket.empty()) {
        m_automation_backend = std::make_unique<DesktopAutomation>(*this);
        m_automation = std::make_unique<AutomationServer>(*m_runtime, *m_automation_backend);
        std::string error;
        if (m_options.automation_stdio)
            m_automation->serve_stdio(&error, 0, m_options.automation_out_fd);
        if (!m_options.automation_socket.empty() &&
            !m_automation->serve_socket(m_options.automation_socket, &error)) {
            host_log("automation socket: %s", error.c_str());
            return 2;
        }
    }
    m_runtime->set_event_sink([this](const json& e) {
        if (m_automation)
            m_automation->post_event(e);
        // The plug-in's dialogs stand over the host window like the host's own.
        if (e.value("event", "") == "dialog_shown" && e.value("source", "") == "plugin" &&
            m_runtime->is_ui_thread())
            make_transient(e.value("window", std::uint64_t{0}));
    });
    build_window();
    if (!m_options.plugin.empty()) {
        std::string error;
        if (!m_runtime->load_plugin(m_options.plugin, &error))
            host_log("%s", error.c_str());
    }
    // A file named on the command line that cannot be opened is told about in
    // the same box as one chosen with File > Open, once the window is up.
    std::vector<std::string> open_errors;
    for (const auto& doc : m_options.documents) {
        std::string error;
        if (!m_runtime->open_document(doc, &error)) {
            host_log("%s", error.c_str());
            open_errors.push_back(error);
        }
    }
    m_runtime->emit({{"event", "ready"}, {"title", to_utf8(m_runtime->title())}});
    if (!open_errors.empty()) {
        struct Pending {
            DesktopHost* host;
            std::vector<std::string> errors;
        };
        g_idle_add(
            [](gpointer data) -> gboolean {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                safely([&] {
                    for (const auto& e : pending->errors)
                        if (!pending->host->m_quitting)
                            pending->host->show_error(e);
                });
                return G_SOURCE_REMOVE;
            },
            new Pending{this, std::move(open_errors)});
    }
    gtk_main();
    if (m_quit_watchdog)
        g_source_remove(m_quit_watchdog);
    m_quit_watchdog = 0;
    // Plug-in tabs and the plug-in go while the widgets still exist.
    if (m_automation)
        m_automation.reset();
    m_runtime->unload_plugin();
    if (m_window)
        gtk_widget_destroy(m_window);
    m_window = nullptr;
    return 0;
}

void DesktopHost::quit() {
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_popup)
        dismiss_menu();
    if (m_message_box)
        answer_message_box(2);
    m_runtime->begin_quit();
    gtk_main_quit();
    // The plug-in's dialogs have ended with Cancel, and the loops they ran return
    // at once. A plug-in that waits in a loop of its own for work it cannot cut
    // short (an exchange with a service that has gone silent) would hold the host
    // until that work ends, and the main loop cannot return while its code is on
    // the stack. Past a short grace the host ends without unloading it: every
    // document was settled before the quit, and nobody waits for its answers.
    m_quit_watchdog = g_timeout_add(
        1500,
        +[](gpointer) -> gboolean {
            host_log("the plug-in still holds the window's loop; "
                     "ending without unloading it");
            std::fflush(nullptr);
            std::_Exit(0);
        },
        nullptr);
}

void DesktopHost::make_transient(std::uint64_t plugin_window) {
    if (!plugin_window || !m_window)
        return;
    auto answer = m_runtime->bridge_command({{"op", "native_window"}, {"window", plugin_window}});
    if (!answer || !answer->value("ok", false))
        return;
    auto* native = reinterpret_cast<GtkWidget*>(answer->value("native", std::uintptr_t{0}));
    if (native && GTK_IS_WINDOW(native) && native != m_window &&
        !gtk_window_get_transient_for(GTK_WINDOW(native)))
        gtk_window_set_transient_for(GTK_WINDOW(native), GTK_WINDOW(m_window));
}

json DesktopHost::windows() {
    json list = json::array();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(w)) ||
            gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL)
            continue;
        GtkWindow* parent = gtk_window_get_transient_for(w);
        const char* title = gtk_window_get_title(w);
        list.push_back({{"title", title ? title : ""},
                        {"main", GTK_WIDGET(w) == m_window},
                        {"modal", gtk_window_get_modal(w) != FALSE},
                        {"transient_for_main", parent && GTK_WIDGET(parent) == m_window}});
    }
    g_list_free(toplevels);
    return list;
}

bool DesktopHost::run_on_ui_thread(const std::function<void()>& task) {
    struct Call {
        const std::function<void()>* task;
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    } call{&task};
    g_main_context_invoke(
        nullptr,
        +[](gpointer p) -> gboolean {
            auto* c = static_cast<Call*>(p);
            safely([&] { (*c->task)(); });
            std::lock_guard lock(c->mutex);
            c->done = true;
            c->cv.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(call.mutex);
    call.cv.wait(lock, [&] { return call.done; });
    return true;
}

} // namespace qvhost
