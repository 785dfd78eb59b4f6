#include "automation/automation.h"

#include "runtime/language.h"
#include "runtime/text.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qvhost {

using json = nlohmann::json;

struct AutomationServer::Client {
    AutomationServer* server = nullptr;
    int in_fd = -1;
    int out_fd = -1;
    GIOChannel* channel = nullptr;
    unsigned watch = 0;
    GSocketConnection* connection = nullptr; ///< socket clients keep their connection
    std::string buffer;
    bool closed = false;
};

// The C callbacks of the server, kept as friends so they reach its internals.
struct AutomationCallbacks {
    static gboolean on_readable(GIOChannel*, GIOCondition condition, gpointer data) {
        auto* client = static_cast<AutomationServer::Client*>(data);
        AutomationServer* server = client->server;
        char chunk[65536];
        ssize_t n = 0;
        if (condition & (G_IO_IN | G_IO_PRI)) {
            n = ::read(client->in_fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                return TRUE;
        }
        if (n <= 0) {
            client->watch = 0;
            server->remove_client(client);
            return FALSE;
        }
        client->buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t pos;
        while (!client->closed && (pos = client->buffer.find('\n')) != std::string::npos) {
            std::string line = client->buffer.substr(0, pos);
            client->buffer.erase(0, pos + 1);
            try {
                server->handle_line(client, line);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "quarvel-host: automation: %s\n", e.what());
            }
        }
        return TRUE;
    }

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                gpointer data) {
        auto* server = static_cast<AutomationServer*>(data);
        GSocket* socket = g_socket_connection_get_socket(connection);
        const int fd = g_socket_get_fd(socket);
        g_socket_set_blocking(socket, TRUE);
        server->add_client(fd, fd);
        server->m_clients.back()->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
        return TRUE;
    }

    static gboolean on_wait_timeout(gpointer data) {
        auto* wait = static_cast<AutomationServer::Wait*>(data);
        wait->timeout_source = 0;
        AutomationServer* server = wait->client ? wait->client->server : nullptr;
        if (server)
            server->finish_wait(*wait, {{"ok", false}, {"error", "timeout"}});
        return G_SOURCE_REMOVE;
    }

    static gboolean run_action(gpointer data) {
        auto* action = static_cast<std::function<void()>*>(data);
        try {
            (*action)();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarvel-host: automation action failed: %s\n", e.what());
        }
        delete action;
        return G_SOURCE_REMOVE;
    }

    // An event from another thread, on its way to the UI thread's waits.
    struct PendingEvent {
        AutomationServer* server;
        json event;
    };

    static gboolean deliver_event(gpointer data) {
        std::unique_ptr<PendingEvent> pending(static_cast<PendingEvent*>(data));
        pending->server->deliver_event_on_ui(std::move(pending->event));
        return G_SOURCE_REMOVE;
    }
};

AutomationServer::AutomationServer(HostRuntime& runtime, AutomationBackend& backend)
    : m_runtime(runtime), m_backend(backend) {}

AutomationServer::~AutomationServer() {
    for (auto& w : m_waits)
        if (w->timeout_source)
            g_source_remove(w->timeout_source);
    m_waits.clear();
    while (!m_clients.empty())
        remove_client(m_clients.back().get());
    if (m_listener) {
        g_socket_service_stop(G_SOCKET_SERVICE(m_listener));
        g_object_unref(m_listener);
    }
    if (!m_socket_path.empty())
        ::unlink(m_socket_path.c_str());
}

void AutomationServer::add_client(int in_fd, int out_fd) {
    auto client = std::make_unique<Client>();
    client->server = this;
    client->in_fd = in_fd;
    client->out_fd = out_fd;
    client->channel = g_io_channel_unix_new(in_fd);
    client->watch = g_io_add_watch(client->channel,
                                   static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                   &AutomationCallbacks::on_readable, client.get());
    m_active = true;
    m_clients.push_back(std::move(client));
}

void AutomationServer::remove_client(Client* client) {
    for (auto& w : m_waits)
        if (w->client == client) {
            if (w->timeout_source)
                g_source_remove(w->timeout_source);
            w->timeout_source = 0;
            w->done = true;
            w->client = nullptr;
        }
    std::erase_if(m_waits, [](const auto& w) { return w->done; });
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() != client)
            continue;
        std::lock_guard lock(m_write_mutex);
        client->closed = true;
        if (client->watch)
            g_source_remove(client->watch);
        if (client->channel)
            g_io_channel_unref(client->channel);
        if (client->connection) {
            g_io_stream_close(G_IO_STREAM(client->connection), nullptr, nullptr);
            g_object_unref(client->connection);
        }
        m_clients.erase(it);
        return;
    }
}

bool AutomationServer::serve_stdio(std::string*, int in_fd, int out_fd) {
    add_client(in_fd, out_fd);
    return true;
}

bool AutomationServer::serve_socket(const std::string& path, std::string* error) {
    ::unlink(path.c_str());
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GError* err = nullptr;
    const bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address,
                                                  G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                  nullptr, nullptr, &err);
    g_object_unref(address);
    if (!ok) {
        if (error)
            *error = err ? err->message : "cannot listen";
        if (err)
            g_error_free(err);
        g_object_unref(service);
        return false;
    }
    g_signal_connect(service, "incoming", G_CALLBACK(&AutomationCallbacks::on_incoming), this);
    g_socket_service_start(service);
    m_listener = service;
    m_socket_path = path;
    return true;
}

void AutomationServer::write_line(Client* client, const json& message) {
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');
    std::lock_guard lock(m_write_mutex);
    if (!client || client->closed)
        return;
    std::size_t off = 0;
    while (off < line.size()) {
        const ssize_t n = ::write(client->out_fd, line.data() + off, line.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += static_cast<std::size_t>(n);
    }
}

void AutomationServer::broadcast(const json& message) {
    std::vector<Client*> clients;
    {
        std::lock_guard lock(m_write_mutex);
        for (auto& c : m_clients)
            clients.push_back(c.get());
    }
    for (auto* c : clients)
        write_line(c, message);
}

void AutomationServer::post_event(const json& event) {
    json e = event;
    {
        std::lock_guard lock(m_events_mutex);
        e["seq"] = m_events.size() + 1;
        m_events.push_back(e);
    }
    // Written at once, from whatever thread: a client waiting for a dialog sees it
    // even while the UI thread is busy with a blocking exchange.
    broadcast(e);
    if (m_runtime.is_ui_thread()) {
        deliver_event_on_ui(std::move(e));
    } else {
        g_idle_add(&AutomationCallbacks::deliver_event,
                   new AutomationCallbacks::PendingEvent{this, std::move(e)});
    }
}

bool AutomationServer::matches(const json& event, const json& filter) {
    if (!filter.is_object())
        return true;
    for (auto it = filter.begin(); it != filter.end(); ++it) {
        if (it.key() == "contains") {
            // {"contains": {"text": "part of it"}}: substring matches on string members.
            for (auto c = it->begin(); c != it->end(); ++c) {
                if (!event.contains(c.key()) || !event[c.key()].is_string() || !c->is_string())
                    return false;
                if (event[c.key()].get<std::string>().find(c->get<std::string>()) == std::string::npos)
                    return false;
            }
            continue;
        }
        if (!event.contains(it.key()))
            return false;
        const json& value = event[it.key()];
        if (it->is_object() && value.is_object()) {
            if (!matches(value, *it))
                return false;
        } else if (value != *it) {
            return false;
        }
    }
    return true;
}

void AutomationServer::deliver_event_on_ui(json event) {
    for (auto& w : m_waits) {
        if (w->done)
            continue;
        if (event.value("seq", std::uint64_t{0}) > w->since && matches(event, w->filter))
            finish_wait(*w, {{"ok", true}, {"event", event}});
    }
    std::erase_if(m_waits, [](const auto& w) { return w->done; });
}

void AutomationServer::finish_wait(Wait& wait, const json& answer) {
    if (wait.done)
        return;
    wait.done = true;
    if (wait.timeout_source) {
        g_source_remove(wait.timeout_source);
        wait.timeout_source = 0;
    }
    json a = answer;
    a["id"] = wait.id;
    {
        std::lock_guard lock(m_events_mutex);
        a["seq"] = m_events.size();
    }
    write_line(wait.client, a);
}

void AutomationServer::queue_action(std::function<void()> action) {
    // Actions that may open modal windows run from their own idle source, so the
    // request's answer goes out first and the modal loop still serves requests.
    g_idle_add(&AutomationCallbacks::run_action, new std::function<void()>(std::move(action)));
}

void AutomationServer::handle_line(Client* client, const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos)
        return;
    json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        write_line(client, {{"id", nullptr}, {"ok", false}, {"error", "not a JSON object"}});
        return;
    }
    m_current_client = client;
    json answer;
    try {
        answer = handle(request);
    } catch (const std::exception& e) {
        answer = {{"ok", false}, {"error", e.what()}};
    }
    m_current_client = nullptr;
    if (answer.is_null())
        return; // answered later (a wait)
    answer["id"] = request.contains("id") ? request["id"] : json(nullptr);
    {
        std::lock_guard lock(m_events_mutex);
        answer["seq"] = m_events.size();
    }
    write_line(client, answer);
}

json AutomationServer::bridge(const json& command) {
    auto answer = m_runtime.bridge_command(command);
    if (!answer)
        return {{"ok", false}, {"error", m_runtime.has_bridge() ? "bad bridge answer" : "no plug-in bridge"}};
    return *answer;
}

json AutomationServer::find_dialog(const json& request) {
    json list = bridge({{"op", "list_dialogs"}});
    if (!list.value("ok", false))
        return nullptr;
    json found = nullptr;
    for (const auto& d : list["dialogs"]) {
        if (request.contains("window") && d.value("window", std::uint64_t{0}) != request["window"].get<std::uint64_t>())
            continue;
        if (request.contains("template") && d.value("template", 0) != request["template"].get<int>())
            continue;
        found = d; // the newest matching dialog wins
    }
    return found;
}

namespace {

json tab_json(const Tab& t, const Tab* active) {
    json j{{"tab", t.id},
           {"title", to_utf8(t.title)},
           {"open", t.open},
           {"plugin", t.window != nullptr},
           {"active", &t == active}};
    if (t.document) {
        j["document"] = t.document->id;
        j["path"] = t.document->path;
        j["modified"] = t.document->modified;
    }
    return j;
}

int parse_language(const json& value) {
    if (value.is_number_integer())
        return value.get<int>();
    if (value.is_string())
        return language_from_text(value.get<std::string>());
    return 0;
}

} // namespace

json AutomationServer::handle(const json& request) {
    const std::string cmd = request.value("cmd", "");
    auto fail = [](const std::string& why) { return json{{"ok", false}, {"error", why}}; };

    if (cmd == "ping")
        return {{"ok", true}};
    if (cmd == "state") {
        json tabs = json::array();
        for (auto& t : m_runtime.tabs())
            tabs.push_back(tab_json(*t, m_runtime.active_tab()));
        const Tab* active = m_runtime.active_tab();
        return {{"ok", true},
                {"title", to_utf8(m_runtime.title())},
                {"language", m_runtime.language()},
                {"ui", m_runtime.options().ui_form == UiForm::ribbon   ? "ribbon"
                       : m_runtime.options().ui_form == UiForm::none ? "none"
                                                                     : "classic"},
                {"plugin", {{"loaded", m_runtime.plugin_loaded()}, {"name", m_runtime.plugin_info().name}}},
                {"tabs", tabs},
                {"active_tab", active ? active->id : 0},
                {"message_box", m_backend.open_message_box()},
                {"menu", m_backend.open_menu()}};
    }
    if (cmd == "open") {
        std::string error;
        Document* d = m_runtime.open_document(request.value("path", ""), &error);
        if (!d)
            return fail(error);
        return {{"ok", true}, {"document", d->id}, {"tab", d->tab->id}};
    }
    if (cmd == "activate") {
        Tab* t = m_runtime.find_tab(request.value("tab", QvTabId{0}));
        if (!t || !t->open)
            return fail("no such tab");
        m_runtime.tab_activated(t);
        m_runtime.frontend().show_tab(*t);
        return {{"ok", true}};
    }
    if (cmd == "edit")
        return m_runtime.edit_active_document() ? json{{"ok", true}} : fail("no active document");
    if (cmd == "save") {
        std::string error;
        return m_runtime.save_active_document(&error) ? json{{"ok", true}} : fail(error);
    }
    if (cmd == "set_language") {
        const int lang = parse_language(request.value("language", json()));
        if (lang != language_english && lang != language_german)
            return fail("unknown language");
        queue_action([this, lang] { m_runtime.set_language(lang); });
        return {{"ok", true}, {"language", lang}};
    }
    if (cmd == "elements") {
        auto j = m_runtime.elements_json();
        j["ok"] = true;
        return j;
    }
    if (cmd == "press_toolbar_button") {
        QvToolbarButton* b = m_runtime.find_toolbar_button(request.value("name", ""));
        if (!b)
            return fail("no such toolbar button");
        if (!HostRuntime::button_enabled(*b))
            return fail("disabled");
        const std::string choose = request.value("choose", "");
        queue_action([this, b] { m_backend.press_toolbar_button(*b); });
        if (!choose.empty()) {
            // Runs inside the popup menu's loop, once the menu is up.
            queue_action([this, choose] {
                if (!m_backend.choose_menu_item(choose))
                    post_event({{"event", "automation_error"}, {"error", "no menu item " + choose}});
            });
        }
        return {{"ok", true}};
    }
    if (cmd == "choose_menu_item") {
        const std::string name = request.value("name", "");
        return m_backend.choose_menu_item(name) ? json{{"ok", true}} : fail("no open menu with that item");
    }
    if (cmd == "dismiss_menu")
        return m_backend.dismiss_menu() ? json{{"ok", true}} : fail("no open menu");
    if (cmd == "menu")
        return {{"ok", true}, {"menu", m_backend.open_menu()}};
    if (cmd == "press_ribbon_item") {
        QvRibbonElement* e = m_runtime.find_ribbon_element(request.value("name", ""));
        if (!e)
            return fail("no such ribbon element");
        if (!HostRuntime::element_enabled(*e))
            return fail("disabled");
        queue_action([this, e] { m_backend.press_ribbon_item(*e); });
        return {{"ok", true}};
    }
    if (cmd == "message_box")
        return {{"ok", true}, {"message_box", m_backend.open_message_box()}};
    if (cmd == "answer_message_box") {
        return m_backend.answer_message_box(request.value("answer", 1)) ? json{{"ok", true}}
                                                                         : fail("no message box is up");
    }
    if (cmd == "dialogs") {
        json list = bridge({{"op", "list_dialogs"}});
        if (!list.value("ok", false))
            return list;
        return {{"ok", true}, {"dialogs", list["dialogs"]}};
    }
    if (cmd == "dialog") {
        json d = find_dialog(request);
        return d.is_null() ? fail("no such dialog") : json{{"ok", true}, {"dialog", d}};
    }
    if (cmd == "set_text" || cmd == "press_button" || cmd == "press_key" || cmd == "click" ||
        cmd == "close_dialog") {
        json d = find_dialog(request);
        if (d.is_null())
            return fail("no such dialog");
        json command = request;
        command.erase("cmd");
        command.erase("id");
        command.erase("template");
        command["op"] = cmd;
        command["window"] = d["window"];
        if (cmd == "set_text")
            return bridge(command);
        if (cmd == "press_button") {
            // Checked here, so a disabled button is reported to the caller even
            // though the press itself runs later.
            bool found = false;
            for (const auto& c : d["controls"])
                if (c.value("id", -1) == request.value("control", -2)) {
                    found = true;
                    if (!c.value("enabled", true))
                        return fail("disabled");
                }
            if (!found)
                return fail("no such control");
        }
        queue_action([this, command] {
            json a = bridge(command);
            if (!a.value("ok", false))
                post_event({{"event", "automation_error"}, {"request", command}, {"error", a.value("error", "")}});
        });
        return {{"ok", true}, {"window", d["window"]}};
    }
    if (cmd == "html_views") {
        json list = bridge({{"op", "list_html_views"}});
        return list;
    }
    if (cmd == "run_script") {
        json list = bridge({{"op", "list_html_views"}});
        if (!list.value("ok", false))
            return list;
        std::uint64_t window = request.value("window", std::uint64_t{0});
        if (!window) {
            // The view inside the active plug-in tab, else the newest view.
            const Tab* active = m_runtime.active_tab();
            const auto host_window =
                active && active->window ? reinterpret_cast<std::uintptr_t>(&active->window->base) : 0;
            for (const auto& v : list["views"]) {
                if (!window || v.value("host_window", std::uintptr_t{0}) == host_window)
                    window = v.value("window", std::uint64_t{0});
            }
        }
        if (!window)
            return fail("no browser view");
        return bridge({{"op", "run_script"},
                       {"window", window},
                       {"script", request.value("script", "")},
                       {"timeout_ms", request.value("timeout_ms", 5000)}});
    }
    if (cmd == "close_tab") {
        QvTabId id = request.value("tab", QvTabId{0});
        if (!id && request.contains("title")) {
            for (auto* t : m_runtime.open_tabs())
                if (to_utf8(t->title) == request["title"].get<std::string>())
                    id = t->id;
        }
        Tab* t = m_runtime.find_tab(id);
        if (!t || !t->open)
            return fail("no such open tab");
        queue_action([this, id] { m_runtime.close_tab(id); });
        return {{"ok", true}, {"tab", id}};
    }
    if (cmd == "screenshot") {
        std::string error;
        const std::string path = request.value("path", "");
        if (path.empty())
            return fail("no path");
        return m_backend.screenshot(path, request.value("what", "screen"), &error)
                   ? json{{"ok", true}, {"path", path}}
                   : fail(error);
    }
    if (cmd == "events") {
        const std::uint64_t since = request.value("since", std::uint64_t{0});
        json out = json::array();
        std::lock_guard lock(m_events_mutex);
        for (std::size_t i = since; i < m_events.size(); ++i)
            out.push_back(m_events[i]);
        return {{"ok", true}, {"events", out}};
    }
    if (cmd == "wait_event") {
        auto wait = std::make_unique<Wait>();
        wait->id = request.contains("id") ? request["id"] : json(nullptr);
        wait->filter = request.value("filter", json::object());
        wait->since = request.value("since", std::uint64_t{0});
        wait->client = m_current_client;
        // Already in the history?
        {
            std::lock_guard lock(m_events_mutex);
            for (std::size_t i = wait->since; i < m_events.size(); ++i)
                if (matches(m_events[i], wait->filter))
                    return {{"ok", true}, {"event", m_events[i]}};
        }
        const unsigned timeout = request.value("timeout_ms", 10000u);
        wait->timeout_source = g_timeout_add(timeout, &AutomationCallbacks::on_wait_timeout, wait.get());
        m_waits.push_back(std::move(wait));
        return nullptr;
    }
    if (cmd == "bridge")
        return bridge(request.value("command", json::object()));
    if (cmd == "quit") {
        queue_action([this] { m_backend.quit(); });
        return {{"ok", true}};
    }
    return fail("unknown command: " + cmd);
}

} // namespace qvhost
