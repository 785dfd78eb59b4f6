// cpp-httplib, as Debian ships it, is built without ThreadSanitizer and makes
// function-local statics lazily (the request line's method set, the multipart
// parser's patterns, the client's response-line pattern, ...), on whichever
// worker needs one first. A later worker reads it after a guard check compiled
// into that uninstrumented code, which TSan cannot see, so it would report the
// library racing with itself.
//
// Linked into a test program, this makes them all once before the first test,
// on threads that are joined before any test starts: every later use, on the
// threads of any server or client a test starts, comes after their making, and
// no suppression is needed for the library. Binds loopback on a free port and
// stops by itself.
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

void make_httplib_statics() {
    httplib::Server server;
    server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            sink.write("x", 1);
            sink.done();
            return true;
        });
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/chunked");
    });
    server.Post("/form", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return;
    std::thread serving([&] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    httplib::Client client("http://127.0.0.1:" + std::to_string(port));
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_follow_location(true);
    client.Get("/moved", httplib::Params{{"q", "1"}}, httplib::Headers{});
    client.Post("/form", httplib::MultipartFormDataItems{{"v", "value", "", "text/plain"}});
    server.stop();
    serving.join();
}

class HttplibStatics : public ::testing::Environment {
  public:
    void SetUp() override { make_httplib_statics(); }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new HttplibStatics);

} // namespace
