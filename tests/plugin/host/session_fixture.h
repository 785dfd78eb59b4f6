// Helpers for tests of sessions: a session view in a host tab, a target that
// records what is posted to it, settings that keep exchanges on loopback, and a
// loopback service that never answers (its exchanges wait until it stops).
#pragma once

#include "platform/headless/headless_backend.h"
#include "platform/messages.h"
#include "platform/utf8.h"
#include "plugin_fixture.h"
#include "service/failures.h"
#include "service/service_settings.h"
#include "session/job.h"
#include "session/main_view.h"
#include "session/registered_messages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qvtest {

/// The default settings with the service at 127.0.0.1:`port` and the usage
/// report off.
inline service::ServiceSettings loopback_settings(int port) {
    service::ServiceSettings s;
    s.service_host = "127.0.0.1";
    s.service_port = port;
    s.usage_report_url.clear();
    s.connect_timeout_ms = 5000;
    s.create_envelope_connect_timeout_ms = 5000;
    s.stall_timeout_ms = 20000;
    return s;
}

/// Puts settings in force for one test and restores the previous ones.
class ScopedSettings {
  public:
    explicit ScopedSettings(const service::ServiceSettings& s)
        : m_saved(service::ServiceSettings::current()) {
        service::ServiceSettings::set_current(s);
    }
    ~ScopedSettings() { service::ServiceSettings::set_current(m_saved); }

  private:
    service::ServiceSettings m_saved;
};

/// A listening loopback socket that never accepts: a client's connection sits
/// in its backlog and its TLS handshake waits for an answer that never comes,
/// until this object closes the socket and the connection is reset.
class SilentService {
  public:
    SilentService() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_fd, 16), 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentService() { stop(); }
    int port() const { return m_port; }
    void stop() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd = -1;
    int m_port = 0;
};

/// Records the messages posted to it (UI thread).
class MessageRecorder : public platform::MessageTarget {
  public:
    struct Message {
        platform::MessageId id;
        platform::WParam wparam;
        platform::LParam lparam;
    };
    bool on_message(platform::MessageId id, platform::WParam w, platform::LParam l) override {
        m_messages.push_back({id, w, l});
        return true;
    }
    const std::vector<Message>& messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

  private:
    std::vector<Message> m_messages;
};

/// A session view that took over a new plug-in tab of the host, as the Sign or
/// Send command makes it (before its job starts).
struct SessionTab {
    session::main_view* view = nullptr;
    platform::WindowHandle handle = 0;
    QvTabId tab = 0;
};

inline SessionTab
open_session_view(PluginHost& p, bool sign,
                  const std::u16string& waiting_page = u"/qv/docusign/transfer.html",
                  QvDocument* document = nullptr) {
    QvHostWindow* window = p.runtime().open_plugin_tab(u"[online] test.pdf", true, nullptr);
    auto* view = new session::main_view;
    SessionTab tab{view, view->handle(), p.runtime().last_opened_tab()};
    view->set_tab_id(tab.tab);
    view->set_sign_session(sign);
    if (sign)
        view->set_local_page_address(waiting_page);
    view->set_target_address(waiting_page);
    EXPECT_TRUE(view->take_over(window));
    view->set_credentials(session::make_shared_secret("demo@quarvel.example"),
                          session::make_shared_secret("demo-pass-1"));
    view->set_document(document);
    return tab;
}

/// The session view that took the plug-in tab over, or null.
inline session::main_view* session_view_of(const qvhost::Tab* tab) {
    if (!tab || !tab->window)
        return nullptr;
    return dynamic_cast<session::main_view*>(
        static_cast<platform::View*>(tab->window->listener_ctx));
}

inline bool tab_is_open(PluginHost& p, QvTabId id) {
    qvhost::Tab* tab = p.runtime().find_tab(id);
    return tab && tab->open;
}

/// The addresses the browser of `view` completed, in order.
inline std::vector<std::string> completed_loads(platform::WindowHandle browser) {
    std::vector<std::string> urls;
    for (const auto& n : platform::headless::navigations())
        if (n.view == browser && n.kind == platform::headless::Navigation::complete)
            urls.push_back(n.url);
    return urls;
}

/// Waits, pumping the UI queue, until no job's work runs.
inline bool wait_for_jobs(std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return wait_for([] { return session::running_jobs() == 0; }, deadline);
}

} // namespace qvtest
