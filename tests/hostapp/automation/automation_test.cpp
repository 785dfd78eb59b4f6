// The automation server: its clients, its events and the requests it serves.
#include "automation/automation.h"
#include "runtime/headless_host.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// What the server asks of a host; nothing of it is exercised here.
class QuietBackend : public qvhost::AutomationBackend {
  public:
    bool press_toolbar_button(QvToolbarButton&) override { return false; }
    bool choose_menu_item(const std::string&) override { return false; }
    bool dismiss_menu() override { return false; }
    json open_menu() override { return nullptr; }
    bool press_ribbon_item(QvRibbonElement&) override { return false; }
    json open_message_box() override { return nullptr; }
    bool answer_message_box(int) override { return false; }
    bool screenshot(const std::string&, const std::string&, std::string*) override { return false; }
    void quit() override { quit_called = true; }
    bool quit_called = false;
};

/// Runs the main context until `done` or the deadline; whether `done` was seen
/// true (asked once more it may not be: another thread may have posted since).
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        g_main_context_iteration(nullptr, FALSE) || (std::this_thread::sleep_for(1ms), true);
    }
}

/// A client on a pair of pipes: what the test writes goes to the server's input,
/// and a reader thread collects the server's lines.
class PipeClient {
  public:
    explicit PipeClient(qvhost::AutomationServer& server) {
        int to_server[2], from_server[2];
        EXPECT_EQ(pipe(to_server), 0);
        EXPECT_EQ(pipe(from_server), 0);
        m_write = to_server[1];
        m_read = from_server[0];
        m_server_in = to_server[0];
        m_server_out = from_server[1];
        std::string error;
        server.serve_stdio(&error, m_server_in, m_server_out);
        m_reader = std::thread([this] {
            char chunk[4096];
            std::string buffer;
            for (;;) {
                const ssize_t n = ::read(m_read, chunk, sizeof chunk);
                if (n <= 0)
                    return;
                buffer.append(chunk, static_cast<std::size_t>(n));
                std::size_t pos;
                while ((pos = buffer.find('\n')) != std::string::npos) {
                    std::lock_guard lock(m_mutex);
                    m_lines.push_back(json::parse(buffer.substr(0, pos)));
                    buffer.erase(0, pos + 1);
                }
            }
        });
    }
    ~PipeClient() {
        hang_up();
        ::close(m_server_out);
        m_reader.join();
        ::close(m_read);
        ::close(m_server_in);
    }
    void send(const json& request) {
        const std::string line = request.dump() + "\n";
        ASSERT_EQ(::write(m_write, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    /// Closes the client's side: the server sees the end of its input and drops it.
    void hang_up() {
        if (m_write >= 0)
            ::close(m_write);
        m_write = -1;
    }
    std::vector<json> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<json> events() {
        std::vector<json> out;
        for (auto& l : lines())
            if (l.contains("event") && !l.contains("id"))
                out.push_back(l);
        return out;
    }

  private:
    int m_write = -1, m_read = -1, m_server_in = -1, m_server_out = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::vector<json> m_lines;
};

TEST(AutomationServer, WorkerEventsReachEveryClientInOrderWhileClientsComeAndGo) {
    qvhost::HeadlessHost host;
    QuietBackend backend;
    auto server = std::make_unique<qvhost::AutomationServer>(host.runtime(), backend);
    PipeClient steady(*server);
    constexpr int event_count = 400;
    std::atomic<bool> worker_done{false};
    std::thread worker([&] {
        for (int i = 0; i < event_count; ++i)
            server->post_event({{"event", "worker_tick"}, {"n", i}});
        worker_done = true;
    });
    // However the loop below ends, the worker is joined before the server goes.
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable())
                thread.join();
        }
    } joiner{worker};
    // Clients connect and hang up on the UI thread while the worker reports.
    int churned = 0;
    while (!worker_done || churned < 20) {
        auto passing = std::make_unique<PipeClient>(*server);
        passing->hang_up();
        g_main_context_iteration(nullptr, FALSE);
        g_main_context_iteration(nullptr, FALSE);
        // The server must have let go of the client before its pipes close. (A
        // bound for a stuck loop only: on a busy machine the worker's events may
        // keep the loop busy for a while.)
        ASSERT_TRUE(iterate_until([&] { return !g_main_context_pending(nullptr); }, 60s));
        passing.reset();
        ++churned;
    }
    worker.join();
    ASSERT_TRUE(iterate_until([&] { return steady.events().size() == event_count; }))
        << "got " << steady.events().size();
    const auto events = steady.events();
    for (int i = 0; i < event_count; ++i) {
        EXPECT_EQ(events[i]["n"], i);
        EXPECT_EQ(events[i]["seq"], i + 1);
    }
}

// The automation socket is its user's alone, however permissive the umask: the
// socket file is 0600 from the moment anyone can reach it. A stale socket at the
// path is replaced; a file that is no socket is left alone and refused.
TEST(AutomationServer, SocketIsForItsUserOnly) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qv_automation_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const mode_t old_mask = ::umask(0);
    struct Restore {
        mode_t mask;
        fs::path dir;
        ~Restore() {
            ::umask(mask);
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } restore{old_mask, dir};

    const auto connect_and_ping = [](const fs::path& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return std::string("cannot connect");
        }
        const std::string request = R"({"cmd":"ping","id":7})"
                                    "\n";
        EXPECT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
        std::string answer;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            char c;
            while (::read(fd, &c, 1) == 1 && c != '\n')
                answer += c;
            done = true;
        });
        iterate_until([&] { return done.load(); }, 10s);
        ::shutdown(fd, SHUT_RDWR);
        reader.join();
        ::close(fd);
        return answer;
    };

    struct Case {
        const char* what;
        const char* before; ///< "socket", "file" or nothing at the path
        bool serves;
    };
    const Case cases[] = {
        {"a new socket", nullptr, true},
        {"a stale socket is replaced", "socket", true},
        {"a file that is no socket stays", "file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "automation.sock";
        fs::remove(path);
        if (c.before && std::string(c.before) == "file")
            std::ofstream(path) << "the user's notes";
        if (c.before && std::string(c.before) == "socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd); // nobody listens: a socket left by an earlier run
        }
        qvhost::HeadlessHost host;
        QuietBackend backend;
        qvhost::AutomationServer server(host.runtime(), backend);
        std::string error;
        const bool serving = server.serve_socket(path.string(), &error);
        EXPECT_EQ(serving, c.serves) << error;
        if (!c.serves) {
            std::ifstream in(path);
            std::string kept((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            EXPECT_EQ(kept, "the user's notes");
            continue;
        }
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const json answer = json::parse(connect_and_ping(path), nullptr, false);
        EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
        EXPECT_EQ(answer.value("id", 0), 7);
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(dir))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<fs::path>{"automation.sock"}) << "nothing else is left";
    }
}

} // namespace
