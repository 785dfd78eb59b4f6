// Two handlers of a cpp-httplib server, the library the local service and the
// test servers run on, that write one counter with nothing ordering them: a race
// in our own code on the library's threads. ThreadSanitizer, with the tree's
// suppressions, must report it; a suppression that named the whole library
// would hide it, as every handler runs on a thread the library started.
//
// Binds loopback on a free port, serves two requests and stops by itself.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <thread>

namespace {

int g_hits = 0; // written by both handlers, unguarded on purpose

// Relaxed: the meeting point orders nothing, so the two writes stay unordered.
std::atomic<int> g_entered{0};

__attribute__((noinline)) void count_hit() {
    g_entered.fetch_add(1, std::memory_order_relaxed);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_entered.load(std::memory_order_relaxed) < 2 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    ++g_hits;
}

} // namespace

int main() {
    httplib::Server server;
    server.Get("/a", [](const httplib::Request&, httplib::Response& res) {
        count_hit();
        res.set_content("a", "text/plain");
    });
    server.Get("/b", [](const httplib::Request&, httplib::Response& res) {
        count_hit();
        res.set_content("b", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "no loopback port\n");
        return 2;
    }
    std::thread serving([&] { server.listen_after_bind(); });
    const auto started_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < started_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto ask = [port](const char* path) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        return client.Get(path) ? 1 : 0;
    };
    int answered = 0;
    std::thread first([&] { answered += ask("/a"); });
    const int second = ask("/b");
    first.join();
    answered += second;
    server.stop();
    serving.join();
    std::printf("answered %d of 2\n", answered);
    return answered == 2 ? 0 : 1;
}
