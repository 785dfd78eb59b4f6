// quarvel-host-headless: the host runtime without a window system, driven by the
// automation protocol. Message boxes and popup menus wait for the automation's
// answer inside a nested main loop, as the desktop host's modal windows do.
//
//   quarvel-host-headless [--edition reader|tessary] [--ui classic|ribbon|none]
//       [--language en|de] [--plugin PATH | --no-plugin] [--trust-ca FILE.pem]...
//       [--without-op CATEGORY/SELECTOR]... [--automation-socket PATH]
//       [--automation-stdio] [FILE.pdf...]
//
// --trust-ca and --without-op as for quarvel-host: the documents' signatures are
// checked too (the automation's `signatures`), with no bar to show them.
#include "automation/automation.h"
#include "runtime/headless_host.h"
#include "runtime/host_log.h"
#include "runtime/language.h"
#include "runtime/text.h"

#include <cstdio>
#include <glib.h>
#include <string>
#include <unistd.h>

namespace {

using json = nlohmann::json;

class HeadlessBackend : public qvhost::AutomationBackend {
  public:
    HeadlessBackend(qvhost::HeadlessHost& host, GMainLoop* loop) : m_host(host), m_loop(loop) {
        auto& fe = host.frontend();
        fe.answer_provider = [this](const qvhost::MessageBoxInfo& box) {
            return wait_for_answer(box);
        };
        fe.menu_provider = [this](QvMenu& menu) { return wait_for_choice(menu); };
    }

    bool press_toolbar_button(QvToolbarButton& button) override {
        return m_host.runtime().press_toolbar_button(button, 0, 0);
    }
    bool choose_menu_item(const std::string& name) override {
        QvMenuItem* item = m_menu ? qvhost::find_menu_item(*m_menu, name) : nullptr;
        if (!item)
            return false;
        m_chosen = item;
        m_menu_done = true;
        quit_nested();
        return true;
    }
    bool dismiss_menu() override {
        if (!m_menu)
            return false;
        m_chosen = nullptr;
        m_menu_done = true;
        quit_nested();
        return true;
    }
    json open_menu() override {
        if (!m_menu)
            return nullptr;
        return {{"items", qvhost::menu_items_json(*m_menu)}};
    }
    bool press_ribbon_item(QvRibbonElement& e) override {
        return m_host.runtime().execute_ribbon_element(e);
    }
    json open_message_box() override {
        if (!m_box)
            return nullptr;
        return {{"type", m_box->type},
                {"text", qvhost::to_utf8(m_box->text)},
                {"caption", qvhost::to_utf8(m_box->caption)}};
    }
    bool answer_message_box(int answer) override {
        if (!m_box)
            return false;
        m_answer = answer;
        m_box_done = true;
        quit_nested();
        return true;
    }
    bool screenshot(const std::string&, const std::string&, std::string* error) override {
        if (error)
            *error = "the headless host has no screen";
        return false;
    }
    void quit() override {
        m_quitting = true;
        if (m_box)
            answer_message_box(2);
        if (m_menu)
            dismiss_menu();
        m_host.runtime().begin_quit();
        g_main_loop_quit(m_loop);
    }

    bool automated = false;

  private:
    void quit_nested() {
        if (m_nested && g_main_loop_is_running(m_nested))
            g_main_loop_quit(m_nested);
    }
    int wait_for_answer(const qvhost::MessageBoxInfo& box) {
        if (!automated || m_quitting || m_box)
            return 1;
        m_box = &box;
        m_box_done = false;
        m_answer = 1;
        run_nested([this] { return m_box_done; });
        m_box = nullptr;
        return m_answer;
    }
    QvMenuItem* wait_for_choice(QvMenu& menu) {
        if (!automated || m_quitting || m_menu)
            return nullptr;
        m_menu = &menu;
        m_menu_done = false;
        m_chosen = nullptr;
        run_nested([this] { return m_menu_done; });
        m_menu = nullptr;
        return m_chosen;
    }
    template <typename Done> void run_nested(Done done) {
        GMainLoop* previous = m_nested;
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        m_nested = loop;
        while (!done() && !m_quitting) {
            g_main_loop_run(loop);
            m_nested = loop;
        }
        m_nested = previous;
        g_main_loop_unref(loop);
    }

    qvhost::HeadlessHost& m_host;
    GMainLoop* m_loop;
    GMainLoop* m_nested = nullptr;
    const qvhost::MessageBoxInfo* m_box = nullptr;
    bool m_box_done = false;
    int m_answer = 1;
    QvMenu* m_menu = nullptr;
    QvMenuItem* m_chosen = nullptr;
    bool m_menu_done = false;
    bool m_quitting = false;
};

int usage() {
    std::fprintf(
        stderr,
        "usage: quarvel-host-headless [--edition reader|tessary] [--ui classic|ribbon|none] "
        "[--language en|de] [--plugin PATH | --no-plugin] [--trust-ca FILE.pem]... "
        "[--without-op CATEGORY/SELECTOR]... [--automation-socket PATH] "
        "[--automation-stdio] [FILE.pdf...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qvhost::set_log_name("quarvel-host-headless");
    qvhost::HeadlessOptions options;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    options.executable_dir = ec ? std::filesystem::current_path() : self.parent_path();
    options.check_signatures = true;
    std::filesystem::path plugin = options.executable_dir / "libquarvel_docusign.so";
    std::string socket_path;
    bool stdio = false;
    std::vector<std::string> documents;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--edition") {
            const std::string v = value();
            if (v != "reader" && v != "tessary")
                return usage();
            options.edition = v == "tessary" ? qvhost::Edition::tessary : qvhost::Edition::reader;
        } else if (a == "--ui") {
            const std::string v = value();
            if (v == "classic")
                options.ui_form = qvhost::UiForm::classic;
            else if (v == "ribbon")
                options.ui_form = qvhost::UiForm::ribbon;
            else if (v == "none")
                options.ui_form = qvhost::UiForm::none;
            else
                return usage();
        } else if (a == "--language") {
            options.language = qvhost::language_from_text(value());
            if (!options.language)
                return usage();
        } else if (a == "--plugin") {
            plugin = value();
        } else if (a == "--no-plugin") {
            plugin.clear();
        } else if (a == "--trust-ca") {
            const std::string file = value();
            if (file.empty())
                return usage();
            options.trusted_ca_files.emplace_back(file);
        } else if (a == "--without-op") {
            const auto op = qvhost::parse_operation(value());
            if (!op)
                return usage();
            options.withheld_operations.push_back(*op);
        } else if (a == "--automation-socket") {
            socket_path = value();
        } else if (a == "--automation-stdio") {
            stdio = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            documents.push_back(a);
        }
    }
    int out_fd = STDOUT_FILENO;
    if (stdio) {
        // The protocol owns stdout; other output goes to stderr.
        out_fd = dup(STDOUT_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    {
        qvhost::HeadlessHost host(options);
        HeadlessBackend backend(host, loop);
        qvhost::AutomationServer server(host.runtime(), backend);
        std::string error;
        if (stdio)
            server.serve_stdio(&error, STDIN_FILENO, out_fd);
        if (!socket_path.empty() && !server.serve_socket(socket_path, &error)) {
            qvhost::host_log("%s", error.c_str());
            return 2;
        }
        backend.automated = stdio || !socket_path.empty();
        host.frontend().lends_event_loop = true;
        host.runtime().set_event_sink([&server](const json& e) { server.post_event(e); });
        if (!plugin.empty()) {
            if (!std::filesystem::exists(plugin))
                qvhost::host_log("no plug-in at %s", plugin.c_str());
            else if (!host.load_plugin(plugin, &error))
                qvhost::host_log("%s", error.c_str());
        }
        for (const auto& d : documents)
            if (!host.open_document(d, &error))
                qvhost::host_log("%s", error.c_str());
        host.runtime().emit(
            {{"event", "ready"}, {"title", qvhost::to_utf8(host.runtime().title())}});
        if (backend.automated)
            g_main_loop_run(loop);
        host.unload_plugin();
        host.runtime().set_event_sink(nullptr);
    }
    g_main_loop_unref(loop);
    return 0;
}
