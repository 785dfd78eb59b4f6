/*
 * Serves a line-based JSON protocol over a pair of file descriptors or a Unix socket, so that
 * another program can drive the host and watch its events. GLib calls back when input arrives;
 * complete lines are parsed, looked up by "cmd" in a table of handlers, and answered with the
 * request's id and the newest event number. Events may be posted from other threads, but are
 * written to clients and matched against pending waits on the UI thread. Work that may open a
 * modal window is queued as an idle action, so its answer means accepted, and a later failure
 * arrives as an automation_error event.
 */
#include "automation/automation.h"

#include "runtime/host_log.h"
#include "runtime/language.h"
#include "runtime/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace qvhost {

using json = nlohmann::json;

// One connected peer. The server owns it through m_clients, while the GLib watch and pending waits
// hold raw pointers to it, so remove_client has to detach both before the object is freed.
struct AutomationServer::Client {
    AutomationServer* server = nullptr;
    // For a socket client in_fd and out_fd are the same descriptor, owned by the connection below.
    int in_fd = -1;
    int out_fd = -1;
    GIOChannel* channel = nullptr;
    // GLib source id of the read watch; 0 means there is no source left to remove.
    unsigned watch = 0;
    GSocketConnection* connection = nullptr; ///< socket clients keep their connection
    // Bytes received but not yet ended by a newline; a request may arrive over several reads.
    std::string buffer;
    bool closed = false;
};

// The C callbacks of the server, kept as friends so they reach its internals.
struct AutomationCallbacks {
    // Does one read per dispatch, then handles the complete lines gathered so far. Given "A\nB\nC"
    // it handles A and B and keeps C until its newline arrives. Returning TRUE keeps the watch,
    // FALSE ends it.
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
        // End of input, a read error, or a hang-up without readable data (n is still 0 then).
        // Returning FALSE makes GLib drop this source, so the id is cleared first to stop
        // remove_client from removing it as well. The client is freed by that call and must not be
        // touched afterwards.
        if (n <= 0) {
            client->watch = 0;
            server->remove_client(client);
            return FALSE;
        }
        client->buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t pos;
        while (!client->closed && (pos = client->buffer.find('\n')) != std::string::npos) {
            std::string line = client->buffer.substr(0, pos);
            // The line leaves the buffer before it is handled, so a request that throws is not run
            // again on the next pass.
            client->buffer.erase(0, pos + 1);
            try {
                server->handle_line(client, line);
            } catch (const std::exception& e) {
                // handle_line already turns a handler's exceptions into error answers; this
                // catches what is thrown outside that part, since an exception must not unwind
                // through GLib's C frames.
                host_log("automation: %s", e.what());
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
        // The service drops its own reference once the signal has been handled, which would close
        // the descriptor under the client, so the client takes one of its own. add_client has just
        // appended the new client, which is why back() is the right one.
        server->m_clients.back()->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
        return TRUE;
    }

    // Answers a wait whose time ran out. The source id is cleared first because returning
    // G_SOURCE_REMOVE already ends this source, and finish_wait would otherwise remove it a second
    // time. The finished wait stays in m_waits, marked done, until the next delivered event or
    // client removal sweeps it out.
    static gboolean on_wait_timeout(gpointer data) {
        auto* wait = static_cast<AutomationServer::Wait*>(data);
        wait->timeout_source = 0;
        AutomationServer* server = wait->client ? wait->client->server : nullptr;
        if (server)
            server->finish_wait(*wait, {{"ok", false}, {"error", "timeout"}});
        return G_SOURCE_REMOVE;
    }

    // Runs an action queued by queue_action once and then frees it; the heap copy belongs to this
    // callback. Exceptions stop here because the caller is GLib's C code, and by now the request
    // has its answer, so they go to the log.
    static gboolean run_action(gpointer data) {
        auto* action = static_cast<std::function<void()>*>(data);
        try {
            (*action)();
        } catch (const std::exception& e) {
            host_log("automation action failed: %s", e.what());
        }
        delete action;
        return G_SOURCE_REMOVE;
    }

    // Events recorded on other threads, written out on the UI thread. The idle
    // turn carries only the server's number: the server may be gone by then, and
    // it is looked up under the registry's lock, which also orders the worker's
    // writes before the UI thread's reads.
    static gboolean flush_events(gpointer data) {
        const auto number = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data));
        AutomationServer* server = nullptr;
        {
            // The lock covers just the lookup. The server's flush_events writes to clients, which
            // can take a while, and must not hold up other servers registering or leaving.
            std::lock_guard lock(registry().mutex);
            if (auto it = registry().servers.find(number); it != registry().servers.end())
                server = it->second;
        }
        // Servers are destroyed on the UI thread, which this is.
        if (server)
            server->flush_events();
        return G_SOURCE_REMOVE;
    }

    // Maps server numbers to live servers. Numbers start at 1 and are not handed out twice, so an
    // idle turn left over from a destroyed server finds nothing, where a reused address could have
    // matched a newer server.
    struct Registry {
        std::mutex mutex;
        std::unordered_map<std::uint64_t, AutomationServer*> servers;
        std::uint64_t next = 1;
    };
    static Registry& registry() {
        static auto* instance = new Registry; // lives as long as the process
        return *instance;
    }
};

AutomationServer::AutomationServer(HostRuntime& runtime, AutomationBackend& backend)
    : m_runtime(runtime), m_backend(backend) {
    auto& r = AutomationCallbacks::registry();
    std::lock_guard lock(r.mutex);
    m_number = r.next++;
    r.servers.emplace(m_number, this);
}

// The order matters: the number goes first so that a pending flush turn no longer finds this
// server, then the timers, which hold raw pointers into m_waits, and only then the waits and
// clients themselves.
AutomationServer::~AutomationServer() {
    {
        auto& r = AutomationCallbacks::registry();
        std::lock_guard lock(r.mutex);
        r.servers.erase(m_number);
    }
    for (auto& w : m_waits)
        if (w->timeout_source)
            g_source_remove(w->timeout_source);
    m_waits.clear();
    // remove_client erases the entry it is given, so the loop shrinks the list until it is empty.
    while (!m_clients.empty())
        remove_client(m_clients.back().get());
    if (m_listener) {
        g_socket_service_stop(G_SOCKET_SERVICE(m_listener));
        g_object_unref(m_listener);
    }
    // The path is set only once serve_socket has put its socket there, so a failed start does not
    // delete a file it did not place.
    if (!m_socket_path.empty())
        ::unlink(m_socket_path.c_str());
}

// Starts watching in_fd and takes the client into m_clients. The channel is used just for the
// watch: reading and writing go straight to the descriptors, so no data hides in the channel's own
// buffer.
void AutomationServer::add_client(int in_fd, int out_fd) {
    auto client = std::make_unique<Client>();
    client->server = this;
    client->in_fd = in_fd;
    client->out_fd = out_fd;
    client->channel = g_io_channel_unix_new(in_fd);
    // The raw pointer stays valid when the unique_ptr is moved into the list below, since the
    // Client itself does not move.
    client->watch =
        g_io_add_watch(client->channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                       &AutomationCallbacks::on_readable, client.get());
    m_active = true;
    m_clients.push_back(std::move(client));
}

// Drops a client along with its unanswered waits. The pointer is dangling after this returns.
void AutomationServer::remove_client(Client* client) {
    for (auto& w : m_waits)
        if (w->client == client) {
            // The timer holds a raw pointer to this wait, so it has to go before the wait is
            // erased below.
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
        client->closed = true;
        if (client->watch)
            g_source_remove(client->watch);
        // Gives up the reference from add_client. A channel made by g_io_channel_unix_new does not
        // close its descriptor by default, so a client on standard input and output leaves those
        // open; a socket is closed through its connection.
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

// Cannot fail, so the error string is left alone. The client goes away when its input ends.
bool AutomationServer::serve_stdio(std::string*, int in_fd, int out_fd) {
    add_client(in_fd, out_fd);
    return true;
}

// Listens at the given path and returns true, or returns false with the reason in error if one was
// passed. The members are set as the last step, so a failure leaves the server as it was.
bool AutomationServer::serve_socket(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // Only a socket left by an earlier run is replaced: anything else at the path
    // is the user's.
    struct stat existing {};
    // lstat does not follow links, so a symbolic link at the path is refused too, even one that
    // leads to a socket.
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISSOCK(existing.st_mode))
        return fail(path + " exists and is not a socket");
    // Whoever may connect may drive the host: the socket is its user's alone. It
    // is made in a fresh folder only the user can enter, given mode 0600 there,
    // and only then moved to its path (replacing a stale socket at once).
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "host.sock" has an empty parent path; "." puts the private folder in the
    // current directory. The folder has to sit beside the target because rename works only within
    // one file system.
    if (parent.empty())
        parent = ".";
    std::string folder = (parent / ".quarvel-automation-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return fail(std::string("cannot make a private folder beside ") + path + ": " +
                    std::strerror(errno));
    const std::string made = folder + "/socket";
    // Clears the private folder on every way out. After a successful rename the unlink finds
    // nothing and the rmdir removes the empty folder. It is declared after the two strings it
    // refers to, so it is destroyed before them.
    struct Cleanup {
        const std::string& made;
        const std::string& folder;
        ~Cleanup() {
            ::unlink(made.c_str());
            ::rmdir(folder.c_str());
        }
    } cleanup{made, folder};
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(made.c_str());
    GError* err = nullptr;
    const bool ok =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &err);
    g_object_unref(address);
    if (!ok) {
        const std::string why = err ? err->message : "cannot listen";
        if (err)
            g_error_free(err);
        g_object_unref(service);
        return fail(why);
    }
    if (::chmod(made.c_str(), 0600) != 0 || ::rename(made.c_str(), path.c_str()) != 0) {
        // The reason is copied at once, because the clean-up calls below may change errno.
        const std::string why = std::strerror(errno);
        g_socket_service_stop(service);
        g_object_unref(service);
        return fail("cannot place the socket at " + path + ": " + why);
    }
    // Connected once the socket is in its final place; until then nobody outside the private
    // folder could have reached it.
    g_signal_connect(service, "incoming", G_CALLBACK(&AutomationCallbacks::on_incoming), this);
    g_socket_service_start(service);
    m_listener = service;
    m_socket_path = path;
    return true;
}

// Sends one message as one line. The compact dump escapes line breaks inside strings, so the
// newline added at the end is the only one and marks the message's end. A failed write does not
// remove the client, because callers may be walking m_clients; the read side notices when a peer
// has gone.
void AutomationServer::write_line(Client* client, const json& message) {
    if (!client || client->closed)
        return;
    // With the replace handler, invalid UTF-8 in a title or path becomes the replacement
    // character; the default handler would throw and lose the whole message.
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');
    std::size_t off = 0;
    while (off < line.size()) {
        // write may take only part of the line, so the loop goes on from the offset reached.
        const ssize_t n = ::write(client->out_fd, line.data() + off, line.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += static_cast<std::size_t>(n);
    }
}

void AutomationServer::broadcast(const json& message) {
    for (auto& c : m_clients)
        write_line(c.get(), message);
}

// Events are numbered from 1 without gaps and stay in m_events, so the count is also the number of
// the last one; 0 means there are none yet.
std::uint64_t AutomationServer::newest_seq() {
    std::lock_guard lock(m_events_mutex);
    return m_events.size();
}

// Records an event from whichever thread calls it. On the UI thread it is sent out before this
// returns; elsewhere an idle turn is scheduled to do that, with one turn serving a burst of
// events.
void AutomationServer::post_event(const json& event) {
    json e = event;
    bool schedule = false;
    {
        std::lock_guard lock(m_events_mutex);
        // The number is the index plus one: the event stored at m_events[3] has seq 4. Taking the
        // number and appending happen under one lock, so two threads cannot get the same number.
        e["seq"] = m_events.size() + 1;
        m_events.push_back(e);
        m_unwritten.push_back(std::move(e));
        if (!m_runtime.is_ui_thread() && !m_flush_scheduled)
            schedule = m_flush_scheduled = true;
    }
    // Done after the lock's scope has ended, since flush_events takes the same mutex. It empties
    // the whole queue, so events from other threads that are still waiting go out first and
    // clients see them in order.
    if (m_runtime.is_ui_thread())
        flush_events();
    else if (schedule)
        g_idle_add(&AutomationCallbacks::flush_events,
                   GSIZE_TO_POINTER(static_cast<gsize>(m_number)));
}

// Sends out queued events one at a time, holding the lock just while taking one from the queue.
// Other threads can therefore go on posting while a slow client is written to.
void AutomationServer::flush_events() {
    for (;;) {
        json event;
        {
            std::lock_guard lock(m_events_mutex);
            // Cleared under the same lock as the empty check: an event posted after this point
            // either is seen by this loop or schedules a new turn. At worst that turn finds the
            // queue empty.
            m_flush_scheduled = false;
            if (m_unwritten.empty())
                return;
            event = std::move(m_unwritten.front());
            m_unwritten.pop_front();
        }
        // The event line goes out before the answer to a wait it satisfies, so a waiting client
        // sees the event first.
        broadcast(event);
        deliver_event_on_ui(event);
    }
}

// Tells whether an event has what the filter names. Extra members of the event are ignored, and an
// empty or non-object filter accepts any event. For example {"event": "automation_error",
// "contains": {"error": "menu"}} accepts an automation_error whose error is "no host menu".
bool AutomationServer::matches(const json& event, const json& filter) {
    if (!filter.is_object())
        return true;
    for (auto it = filter.begin(); it != filter.end(); ++it) {
        if (it.key() == "contains") {
            // {"contains": {"text": "part of it"}}: substring matches on string members.
            for (auto c = it->begin(); c != it->end(); ++c) {
                if (!event.contains(c.key()) || !event[c.key()].is_string() || !c->is_string())
                    return false;
                if (event[c.key()].get<std::string>().find(c->get<std::string>()) ==
                    std::string::npos)
                    return false;
            }
            continue;
        }
        if (!event.contains(it.key()))
            return false;
        const json& value = event[it.key()];
        // Nested objects are matched by the same rules, so they too may hold just some of the
        // members; arrays and plain values must be equal as a whole.
        if (it->is_object() && value.is_object()) {
            if (!matches(value, *it))
                return false;
        } else if (value != *it) {
            return false;
        }
    }
    return true;
}

// Answers the waits this event satisfies; one event can end several. finish_wait only marks them
// done, and they are erased after the loop so that the iteration stays valid.
void AutomationServer::deliver_event_on_ui(const json& event) {
    for (auto& w : m_waits) {
        if (w->done)
            continue;
        if (event.value("seq", std::uint64_t{0}) > w->since && matches(event, w->filter))
            finish_wait(*w, {{"ok", true}, {"event", event}});
    }
    std::erase_if(m_waits, [](const auto& w) { return w->done; });
}

// Sends a wait's one and only answer; the done flag makes a second call do nothing. The id is the
// one saved from the request, and seq is the newest event number, which may be higher than that of
// the event in the answer.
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
    a["seq"] = newest_seq();
    write_line(wait.client, a);
}

// GLib does not dispatch a source again while its callback is still running. A modal loop opened
// straight from on_readable would leave that client's next requests unread, including the one
// meant to close the window.
void AutomationServer::queue_action(std::function<void()> action) {
    // Actions that may open modal windows run from their own idle source, so the
    // request's answer goes out first and the modal loop still serves requests.
    g_idle_add(&AutomationCallbacks::run_action, new std::function<void()>(std::move(action)));
}

// Parses one request, runs it and writes its answer. Blank lines are skipped without an answer;
// text that is not a JSON object gets an error with a null id.
void AutomationServer::handle_line(Client* client, const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos)
        return;
    json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        write_line(client, {{"id", nullptr}, {"ok", false}, {"error", "not a JSON object"}});
        return;
    }
    // Set just while the handler runs, so that wait_event can note whom to answer later.
    m_current_client = client;
    json answer;
    try {
        answer = handle(request);
    } catch (const std::exception& e) {
        // Turns wrong member types into an answer: a request with "tab": "x" makes the JSON
        // library throw, and the client gets its message as the error.
        answer = {{"ok", false}, {"error", e.what()}};
    }
    m_current_client = nullptr;
    if (answer.is_null())
        return; // answered later (a wait)
    // The id is echoed as it came, whatever its JSON type, so a client can pair answers with
    // requests.
    answer["id"] = request.contains("id") ? request["id"] : json(nullptr);
    answer["seq"] = newest_seq();
    write_line(client, answer);
}

// Passes a command to the plug-in's bridge. When no usable answer comes back, it builds an error
// object, so callers can test "ok" without a separate case.
json AutomationServer::bridge(const json& command) {
    auto answer = m_runtime.bridge_command(command);
    if (!answer)
        return {{"ok", false},
                {"error", m_runtime.has_bridge() ? "bad bridge answer" : "no plug-in bridge"}};
    return *answer;
}

// Returns the dialog that fits the request's "window" and "template", or null when none fits or
// the bridge call fails. Criteria left out are not checked, so a request with neither gets the
// last dialog listed.
json AutomationServer::find_dialog(const json& request) {
    json list = bridge({{"op", "list_dialogs"}});
    if (!list.value("ok", false))
        return nullptr;
    json found = nullptr;
    for (const auto& d : list["dialogs"]) {
        if (request.contains("window") &&
            d.value("window", std::uint64_t{0}) != request["window"].get<std::uint64_t>())
            continue;
        if (request.contains("template") &&
            d.value("template", 0) != request["template"].get<int>())
            continue;
        found = d; // the newest matching dialog wins
    }
    return found;
}

namespace {

// Document members are added only for a tab that has a document, so clients must expect them to be
// absent.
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

// Takes a language as a number or as text. Other types give 0, and numbers are passed on
// unchecked, so the caller has to test the result.
int parse_language(const json& value) {
    if (value.is_number_integer())
        return value.get<int>();
    if (value.is_string())
        return language_from_text(value.get<std::string>());
    return 0;
}

} // namespace

// One entry per request: the protocol's commands in one table, each a small
// function of the server and the request.
struct AutomationCommands {
    using Handler = json (*)(AutomationServer&, const json&);

    static json fail(const std::string& why) { return json{{"ok", false}, {"error", why}}; }
    static json ok() { return json{{"ok", true}}; }

    static json ping(AutomationServer&, const json&) { return ok(); }

    static json state(AutomationServer& s, const json&) {
        HostRuntime& rt = s.m_runtime;
        json tabs = json::array();
        for (auto& t : rt.tabs())
            tabs.push_back(tab_json(*t, rt.active_tab()));
        const Tab* active = rt.active_tab();
        const UiForm form = rt.options().ui_form;
        return {{"ok", true},
                {"title", to_utf8(rt.title())},
                {"language", rt.language()},
                {"ui", form == UiForm::ribbon ? "ribbon"
                       : form == UiForm::none ? "none"
                                              : "classic"},
                {"plugin", {{"loaded", rt.plugin_loaded()}, {"name", rt.plugin_info().name}}},
                {"tabs", tabs},
                {"active_tab", active ? active->id : 0},
                {"message_box", s.m_backend.open_message_box()},
                {"menu", s.m_backend.open_menu()},
                {"file_chooser", s.m_backend.open_file_chooser()}};
    }

    static json open(AutomationServer& s, const json& r) {
        std::string error;
        Document* d = s.m_runtime.open_document(r.value("path", ""), &error);
        if (!d)
            return fail(error);
        return {{"ok", true}, {"document", d->id}, {"tab", d->tab->id}};
    }

    // A tab can still be found after it was closed, so its open flag is tested too.
    static json activate(AutomationServer& s, const json& r) {
        Tab* t = s.m_runtime.find_tab(r.value("tab", QvTabId{0}));
        if (!t || !t->open)
            return fail("no such tab");
        s.m_runtime.tab_activated(t);
        s.m_runtime.frontend().show_tab(*t);
        return ok();
    }

    static json edit(AutomationServer& s, const json&) {
        return s.m_runtime.edit_active_document() ? ok() : fail("no active document");
    }

    static json save(AutomationServer& s, const json&) {
        std::string error;
        return s.m_runtime.save_active_document(&error) ? ok() : fail(error);
    }

    static json set_language(AutomationServer& s, const json& r) {
        const int lang = parse_language(r.value("language", json()));
        if (lang != language_english && lang != language_german)
            return fail("unknown language");
        // The answer goes out before the language changes; it says the change was accepted, not
        // that it has happened.
        s.queue_action([&s, lang] { s.m_runtime.set_language(lang); });
        return {{"ok", true}, {"language", lang}};
    }

    static json elements(AutomationServer& s, const json&) {
        auto j = s.m_runtime.elements_json();
        j["ok"] = true;
        return j;
    }

    static json press_toolbar_button(AutomationServer& s, const json& r) {
        QvToolbarButton* b = s.m_runtime.find_toolbar_button(r.value("name", ""));
        if (!b)
            return fail("no such toolbar button");
        if (!HostRuntime::button_enabled(*b))
            return fail("disabled");
        const std::string choose = r.value("choose", "");
        s.queue_action([&s, b] { s.m_backend.press_toolbar_button(*b); });
        // Both actions are idle sources of equal priority, so they run in the order queued. If the
        // press opens a menu with its own loop, the second one runs inside that loop.
        if (!choose.empty()) {
            // Runs inside the popup menu's loop, once the menu is up.
            s.queue_action([&s, choose] {
                if (!s.m_backend.choose_menu_item(choose))
                    s.post_event(
                        {{"event", "automation_error"}, {"error", "no menu item " + choose}});
            });
        }
        return ok();
    }

    // Runs at once and is not queued: the menu's loop is already turning and has just delivered
    // this request, so the result can go straight into the answer.
    static json choose_menu_item(AutomationServer& s, const json& r) {
        return s.m_backend.choose_menu_item(r.value("name", ""))
                   ? ok()
                   : fail("no open menu with that item");
    }

    static json dismiss_menu(AutomationServer& s, const json&) {
        return s.m_backend.dismiss_menu() ? ok() : fail("no open menu");
    }

    static json menu(AutomationServer& s, const json&) {
        return {{"ok", true}, {"menu", s.m_backend.open_menu()}};
    }

    static json press_ribbon_item(AutomationServer& s, const json& r) {
        QvRibbonElement* e = s.m_runtime.find_ribbon_element(r.value("name", ""));
        if (!e)
            return fail("no such ribbon element");
        if (!HostRuntime::element_enabled(*e))
            return fail("disabled");
        s.queue_action([&s, e] { s.m_backend.press_ribbon_item(*e); });
        return ok();
    }

    static json message_box(AutomationServer& s, const json&) {
        return {{"ok", true}, {"message_box", s.m_backend.open_message_box()}};
    }

    static json answer_message_box(AutomationServer& s, const json& r) {
        return s.m_backend.answer_message_box(r.value("answer", 1)) ? ok()
                                                                    : fail("no message box is up");
    }

    static json dialogs(AutomationServer& s, const json&) {
        json list = s.bridge({{"op", "list_dialogs"}});
        if (!list.value("ok", false))
            return list;
        return {{"ok", true}, {"dialogs", list["dialogs"]}};
    }

    static json dialog(AutomationServer& s, const json& r) {
        json d = s.find_dialog(r);
        return d.is_null() ? fail("no such dialog") : json{{"ok", true}, {"dialog", d}};
    }

    // set_text, press_button, press_key, click, close_dialog: one of the plug-in's
    // dialogs, found by template or window, driven through the bridge.
    static json dialog_action(AutomationServer& s, const json& r) {
        const std::string cmd = r.value("cmd", "");
        json d = s.find_dialog(r);
        if (d.is_null())
            return fail("no such dialog");
        json command = r;
        command.erase("cmd");
        command.erase("id");
        command.erase("template");
        command["op"] = cmd;
        command["window"] = d["window"];
        // set_text runs within the request and returns the bridge's own answer; the other commands
        // are queued.
        if (cmd == "set_text")
            return s.bridge(command);
        if (cmd == "press_button") {
            // Checked here, so a disabled button is reported to the caller even
            // though the press itself runs later.
            bool found = false;
            for (const auto& c : d["controls"])
                if (c.value("id", -1) == r.value("control", -2)) {
                    found = true;
                    if (!c.value("enabled", true))
                        return fail("disabled");
                }
            if (!found)
                return fail("no such control");
        }
        // The command is captured by value because the request is gone by the time this runs. With
        // the answer already sent, a failure can only be told through an event.
        s.queue_action([&s, command] {
            json a = s.bridge(command);
            if (!a.value("ok", false))
                s.post_event({{"event", "automation_error"},
                              {"request", command},
                              {"error", a.value("error", "")}});
        });
        return {{"ok", true}, {"window", d["window"]}};
    }

    static json html_views(AutomationServer& s, const json&) {
        return s.bridge({{"op", "list_html_views"}});
    }

    // The browser view a request names, else the one in the active plug-in tab,
    // else the newest; 0 when there is none.
    static std::uint64_t browser_window(AutomationServer& s, const json& r, json* failure) {
        json list = s.bridge({{"op", "list_html_views"}});
        if (!list.value("ok", false)) {
            *failure = list;
            return 0;
        }
        std::uint64_t window = r.value("window", std::uint64_t{0});
        if (!window) {
            const Tab* active = s.m_runtime.active_tab();
            const auto host_window = active && active->window
                                         ? reinterpret_cast<std::uintptr_t>(&active->window->base)
                                         : 0;
            for (const auto& v : list["views"]) {
                // The first view listed is the fallback, and a view hosted by the active tab
                // replaces it. With views 5 (host 100) and 9 (host 200), an active tab whose
                // window is 200 gives 9, and an active tab without a plug-in window gives 5.
                if (!window || v.value("host_window", std::uintptr_t{0}) == host_window)
                    window = v.value("window", std::uint64_t{0});
            }
        }
        if (!window)
            *failure = fail("no browser view");
        return window;
    }

    // Runs within the request, unlike browser_load, so the answer is the bridge's own; the
    // script's time limit is 5000 ms unless the request sets one.
    static json run_script(AutomationServer& s, const json& r) {
        json failure;
        const std::uint64_t window = browser_window(s, r, &failure);
        if (!window)
            return failure;
        return s.bridge({{"op", "run_script"},
                         {"window", window},
                         {"script", r.value("script", "")},
                         {"timeout_ms", r.value("timeout_ms", 5000)}});
    }

    static json browser_load(AutomationServer& s, const json& r) {
        const std::string url = r.value("url", "");
        if (url.empty())
            return fail("no url");
        json failure;
        const std::uint64_t window = browser_window(s, r, &failure);
        if (!window)
            return failure;
        json command{{"op", "browser_load"}, {"window", window}, {"url", url}};
        if (r.contains("redirects"))
            command["redirects"] = r["redirects"];
        // The load runs the plug-in's navigation handlers, which may show boxes:
        // like a click, it runs on the next turn and its effect shows in events.
        s.queue_action([&s, command] {
            json a = s.bridge(command);
            if (!a.value("ok", false))
                s.post_event({{"event", "automation_error"},
                              {"request", command},
                              {"error", a.value("error", "")}});
        });
        return {{"ok", true}, {"window", window}};
    }

    static json close_tab(AutomationServer& s, const json& r) {
        QvTabId id = r.value("tab", QvTabId{0});
        // The title is a fallback for a missing or zero id. When several open tabs share the
        // title, the last one wins.
        if (!id && r.contains("title")) {
            for (auto* t : s.m_runtime.open_tabs())
                if (to_utf8(t->title) == r["title"].get<std::string>())
                    id = t->id;
        }
        Tab* t = s.m_runtime.find_tab(id);
        if (!t || !t->open)
            return fail("no such open tab");
        // As the tab's close button: unsaved changes are asked about first.
        s.queue_action([&s, id] { s.m_runtime.close_tab_asking(id); });
        return {{"ok", true}, {"tab", id}};
    }

    static json screenshot(AutomationServer& s, const json& r) {
        std::string error;
        const std::string path = r.value("path", "");
        if (path.empty())
            return fail("no path");
        return s.m_backend.screenshot(path, r.value("what", "screen"), &error)
                   ? json{{"ok", true}, {"path", path}}
                   : fail(error);
    }

    static json events(AutomationServer& s, const json& r) {
        const std::uint64_t since = r.value("since", std::uint64_t{0});
        json out = json::array();
        std::lock_guard lock(s.m_events_mutex);
        // An event's number is its index plus one, so starting at index "since" skips exactly what
        // the client has seen. With 5 events and since 3 it returns numbers 4 and 5; a value at or
        // past the end gives an empty list.
        for (std::size_t i = since; i < s.m_events.size(); ++i)
            out.push_back(s.m_events[i]);
        return {{"ok", true}, {"events", out}};
    }

    // Answers at once if a recorded event after "since" already fits; otherwise it registers a
    // wait that a later event or the timer finishes. As "since" defaults to 0, old events count
    // too: a client that wants a new one passes the seq of an earlier answer.
    static json wait_event(AutomationServer& s, const json& r) {
        auto wait = std::make_unique<AutomationServer::Wait>();
        wait->id = r.contains("id") ? r["id"] : json(nullptr);
        wait->filter = r.value("filter", json::object());
        wait->since = r.value("since", std::uint64_t{0});
        wait->client = s.m_current_client;
        {
            std::lock_guard lock(s.m_events_mutex);
            // An event posted by another thread after this scan is not missed: it is delivered
            // from the UI thread, which is busy here until the wait has been added to m_waits.
            for (std::size_t i = wait->since; i < s.m_events.size(); ++i)
                if (AutomationServer::matches(s.m_events[i], wait->filter))
                    return {{"ok", true}, {"event", s.m_events[i]}};
        }
        const unsigned timeout = r.value("timeout_ms", 10000u);
        // The timer keeps a raw pointer to the wait, which stays valid when the unique_ptr moves
        // into m_waits. Whoever drops the wait early must remove this source.
        wait->timeout_source =
            g_timeout_add(timeout, &AutomationCallbacks::on_wait_timeout, wait.get());
        s.m_waits.push_back(std::move(wait));
        // A null answer tells handle_line to write nothing now; finish_wait sends the answer
        // later.
        return nullptr;
    }

    static json bridge(AutomationServer& s, const json& r) {
        return s.bridge(r.value("command", json::object()));
    }

    static json host_menu(AutomationServer& s, const json& r) {
        const std::string item = r.value("item", "");
        static const char* const known[] = {"open", "save",         "close_tab", "add_note",
                                            "quit", "previous_tab", "next_tab"};
        // Checked here so that an unknown name is reported in the answer; a host without a menu
        // shows up only when the action runs, as an event.
        if (std::find(std::begin(known), std::end(known), item) == std::end(known))
            return fail("no such host menu item");
        s.queue_action([&s, item] {
            if (!s.m_backend.activate_host_menu(item))
                s.post_event({{"event", "automation_error"}, {"error", "no host menu"}});
        });
        return ok();
    }

    static json answer_file_chooser(AutomationServer& s, const json& r) {
        return s.m_backend.answer_file_chooser(r.value("path", "")) ? ok()
                                                                    : fail("no file chooser is up");
    }

    static json windows(AutomationServer& s, const json&) {
        json w = s.m_backend.windows();
        return w.is_null() ? fail("this host has no windows") : json{{"ok", true}, {"windows", w}};
    }

    static json host_ui(AutomationServer& s, const json&) {
        json ui = s.m_backend.host_ui();
        return ui.is_null() ? fail("this host shows no UI") : json{{"ok", true}, {"host_ui", ui}};
    }

    // The signatures of a document tab (the active one unless `tab` names one):
    // where its check stands, its report, and what the seal bar shows.
    static json signatures(AutomationServer& s, const json& r) {
        HostRuntime& rt = s.m_runtime;
        // A "tab" that names no tab is an error and does not fall back to the active one.
        Tab* t = r.contains("tab") ? rt.find_tab(r.value("tab", QvTabId{0})) : rt.active_tab();
        if (!t || !t->open || !t->document)
            return fail("no such document tab");
        const char* check = t->seal_check == SealCheck::done      ? "checked"
                            : t->seal_check == SealCheck::pending ? "pending"
                                                                  : "off";
        return {{"ok", true},
                {"tab", t->id},
                {"path", t->document->path},
                {"check", check},
                {"signatures", t->seal_check == SealCheck::done
                                   ? signatures_json(t->signatures, rt.language())
                                   : json::array()},
                {"bar", s.m_backend.seal_bar(t->id)}};
    }

    static json host_items(AutomationServer& s, const json&) {
        json items = s.m_backend.host_items();
        return items.is_null() ? fail("this host shows no UI")
                               : json{{"ok", true}, {"host_items", items}};
    }

    static json press_host_key(AutomationServer& s, const json& r) {
        const std::string key = r.value("key", "");
        if (key.empty())
            return fail("no key");
        // Like a click: the key's effect (a box, a chooser) comes on the next turn.
        s.queue_action([&s, key] {
            if (!s.m_backend.press_host_key(key))
                s.post_event({{"event", "automation_error"}, {"error", "cannot press " + key}});
        });
        return ok();
    }

    static json close_window(AutomationServer& s, const json&) {
        // As the window's close box: unsaved documents are asked about, and a
        // cancel keeps the host running.
        s.queue_action([&s] {
            if (s.m_runtime.confirm_close_documents())
                s.m_backend.quit();
        });
        return ok();
    }

    // Ends the host without asking about unsaved documents, unlike close_window.
    static json quit(AutomationServer& s, const json&) {
        s.queue_action([&s] { s.m_backend.quit(); });
        return ok();
    }

    // A new command needs a handler and an entry here. A handler returns its answer without id or
    // seq, which handle_line adds, or null to answer later. The map is made on first use and is
    // not destroyed, so it stays usable while the process exits.
    static const std::unordered_map<std::string, Handler>& table() {
        static const auto* commands = new std::unordered_map<std::string, Handler>{
            {"ping", &ping},
            {"state", &state},
            {"open", &open},
            {"activate", &activate},
            {"edit", &edit},
            {"save", &save},
            {"set_language", &set_language},
            {"elements", &elements},
            {"press_toolbar_button", &press_toolbar_button},
            {"choose_menu_item", &choose_menu_item},
            {"dismiss_menu", &dismiss_menu},
            {"menu", &menu},
            {"press_ribbon_item", &press_ribbon_item},
            {"message_box", &message_box},
            {"answer_message_box", &answer_message_box},
            {"dialogs", &dialogs},
            {"dialog", &dialog},
            {"set_text", &dialog_action},
            {"press_button", &dialog_action},
            {"press_key", &dialog_action},
            {"click", &dialog_action},
            {"close_dialog", &dialog_action},
            {"html_views", &html_views},
            {"run_script", &run_script},
            {"browser_load", &browser_load},
            {"close_tab", &close_tab},
            {"screenshot", &screenshot},
            {"events", &events},
            {"wait_event", &wait_event},
            {"bridge", &bridge},
            {"host_menu", &host_menu},
            {"answer_file_chooser", &answer_file_chooser},
            {"windows", &windows},
            {"host_ui", &host_ui},
            {"signatures", &signatures},
            {"host_items", &host_items},
            {"press_host_key", &press_host_key},
            {"close_window", &close_window},
            {"quit", &quit},
        };
        return *commands;
    }
};

// A request without "cmd" looks up the empty string and is answered as an unknown command.
json AutomationServer::handle(const json& request) {
    const std::string cmd = request.value("cmd", "");
    const auto& commands = AutomationCommands::table();
    const auto it = commands.find(cmd);
    if (it == commands.end())
        return AutomationCommands::fail("unknown command: " + cmd);
    return it->second(*this, request);
}

} // namespace qvhost
