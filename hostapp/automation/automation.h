// The automation interface: one JSON request per line in, one JSON answer per
// line out (same "id"), and every host event as a line {"event": ...}. Served on
// the GLib main loop (stdin/stdout or a Unix socket), so requests are handled
// inside nested loops too: while a message box, a modal dialog or a popup menu
// is up. The protocol is described in PROTOCOL.md beside this header.
#pragma once

#include "runtime/host_runtime.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace qvhost {

/// What differs between the desktop and the headless host. UI thread only.
class AutomationBackend {
  public:
    virtual ~AutomationBackend() = default;

    /// Presses a toolbar button as a click would (the popup menu may stay up).
    virtual bool press_toolbar_button(QvToolbarButton& button) = 0;
    /// Picks an item of the popup menu that is up; false when none is up or the
    /// item is not in it.
    virtual bool choose_menu_item(const std::string& name_or_title) = 0;
    /// Closes the popup menu that is up without a choice.
    virtual bool dismiss_menu() = 0;
    /// The items of the popup menu that is up, or null.
    virtual nlohmann::json open_menu() = 0;
    /// Presses a ribbon element: a drop-down opens its menu, a sub-item runs.
    virtual bool press_ribbon_item(QvRibbonElement& element) = 0;
    /// The message box that is up ({type,text,caption}), or null.
    virtual nlohmann::json open_message_box() = 0;
    /// Answers the message box that is up.
    virtual bool answer_message_box(int answer) = 0;
    /// Saves a PNG of what is on screen ("screen") or of the host window ("window").
    virtual bool screenshot(const std::string& path, const std::string& what,
                            std::string* error) = 0;
    /// Ends the host's main loop.
    virtual void quit() = 0;

    // Parts only the desktop host has; the defaults say there is none.
    /// Activates one of the host's own menu items ("open", "save", "close_tab",
    /// "add_note", "quit") as a user choosing it would.
    virtual bool activate_host_menu(const std::string& item) {
        (void)item;
        return false;
    }
    /// The file chooser that is up ({title, action}), or null.
    virtual nlohmann::json open_file_chooser() { return nullptr; }
    /// Answers the file chooser that is up: picks `path`, or cancels when it is empty.
    virtual bool answer_file_chooser(const std::string& path) {
        (void)path;
        return false;
    }
    /// The host's toplevel windows on screen, or null without a display.
    virtual nlohmann::json windows() { return nullptr; }
    /// The labels of the host's own menus, tool buttons and ribbon, or null.
    virtual nlohmann::json host_ui() { return nullptr; }
    /// What the tab's seal bar shows on screen ({shown, type, lines}), or null.
    virtual nlohmann::json seal_bar(QvTabId tab) {
        (void)tab;
        return nullptr;
    }
    /// The host's own menu items and tool buttons by key ({label, enabled, accel}:
    /// the shortcut as the menu shows it, "" for none), or null.
    virtual nlohmann::json host_items() { return nullptr; }
    /// Sends a key press and release (GTK accelerator syntax: "<Control>s",
    /// "<Alt>g") to the host window as the keyboard would; false when it cannot.
    virtual bool press_host_key(const std::string& accelerator) {
        (void)accelerator;
        return false;
    }
};

class AutomationServer {
  public:
    AutomationServer(HostRuntime& runtime, AutomationBackend& backend);
    ~AutomationServer();
    AutomationServer(const AutomationServer&) = delete;
    AutomationServer& operator=(const AutomationServer&) = delete;

    /// Serves requests read from `in_fd`, answering on `out_fd` (stdin/stdout by default).
    bool serve_stdio(std::string* error, int in_fd = 0, int out_fd = 1);
    /// Listens on a Unix socket at `path` (replacing a stale socket file).
    bool serve_socket(const std::string& path, std::string* error);

    /// Called for every runtime event (any thread): records it with a sequence
    /// number at once. The clients and the waits belong to the UI thread, so the
    /// event is written and matched there: now on the UI thread, else from the
    /// main loop's next idle turn, always in sequence order.
    void post_event(const nlohmann::json& event);

    /// True when at least one client is (or was) connected.
    bool active() const { return m_active; }

    /// Handles one request and returns its answer, or null when the answer comes
    /// later (waits). Exposed for tests.
    nlohmann::json handle(const nlohmann::json& request);

  private:
    struct Client;
    struct Wait {
        nlohmann::json id;
        nlohmann::json filter;
        std::uint64_t since = 0;
        unsigned timeout_source = 0;
        Client* client = nullptr;
        bool done = false;
    };

    static bool matches(const nlohmann::json& event, const nlohmann::json& filter);
    void flush_events();
    void deliver_event_on_ui(const nlohmann::json& event);
    void write_line(Client* client, const nlohmann::json& message);
    void broadcast(const nlohmann::json& message);
    void handle_line(Client* client, const std::string& line);
    void add_client(int in_fd, int out_fd);
    void remove_client(Client* client);
    void finish_wait(Wait& wait, const nlohmann::json& answer);
    std::uint64_t newest_seq();
    nlohmann::json bridge(const nlohmann::json& command);
    nlohmann::json find_dialog(const nlohmann::json& request);
    void queue_action(std::function<void()> action);

    friend struct AutomationCallbacks;
    friend struct AutomationCommands;

    HostRuntime& m_runtime;
    AutomationBackend& m_backend;
    bool m_active = false;
    // UI thread only: the clients, the waits and the client being served.
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<std::unique_ptr<Wait>> m_waits;
    Client* m_current_client = nullptr;
    void* m_listener = nullptr; ///< GSocketService*
    std::string m_socket_path;

    std::mutex m_events_mutex;              ///< guards the three members below
    std::vector<nlohmann::json> m_events;   ///< history; events[i] has seq i + 1
    std::deque<nlohmann::json> m_unwritten; ///< recorded, not yet written out
    bool m_flush_scheduled = false;
    /// The server's number in the registry of live servers: idle turns scheduled
    /// from workers look it up and find a destroyed server gone.
    std::uint64_t m_number = 0;
};

} // namespace qvhost
