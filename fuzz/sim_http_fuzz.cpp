// Feeds arbitrary bytes, as a client on 127.0.0.1 sends them on a connection,
// to the local service's three servers (the HTTPS service with its pages and
// control API, the return-page server, the usage-report server) through the
// same routes they serve. Whatever comes in, the answer is one HTTP/1.1 answer
// with a status line, a header block, and a body as long as it says.
//
// Input: byte 0 picks the server (mod 3); the rest is the request, in which
// "@SECRET@" stands for the control API's secret. After each request the
// control API's reset clears whatever faults it armed, so one input cannot
// slow down the next.
#include "fuzz_check.h"
#include "sim_options.h"
#include "sim_server.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Server = sim::SimServer::Server;

struct World {
    std::string dir;
    std::unique_ptr<sim::SimServer> server;
    std::string secret;
    std::string reset; ///< the control API's reset request
};
World* g_world = nullptr;

void remove_world() {
    if (!g_world)
        return;
    g_world->server.reset();
    std::error_code ignored;
    fs::remove_all(g_world->dir, ignored);
}

bool digits(std::string_view v) {
    if (v.empty())
        return false;
    for (char c : v)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The header's value, case-insensitive name; empty when absent.
std::string_view header(std::string_view head, std::string_view name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t from = at + 2;
        const std::size_t end = head.find("\r\n", from);
        const std::string_view line = head.substr(from, end - from);
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(line[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            if (same) {
                std::string_view value = line.substr(name.size() + 1);
                while (!value.empty() && value.front() == ' ')
                    value.remove_prefix(1);
                return value;
            }
        }
        at = end;
    }
    return {};
}

void check_answer(std::string_view request, std::string_view answer) {
    FUZZ_CHECK(answer.substr(0, 9) == "HTTP/1.1 ");
    FUZZ_CHECK(answer.size() >= 12 && digits(answer.substr(9, 3)));
    const std::size_t end = answer.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view head = answer.substr(0, end);
    const std::string_view body = answer.substr(end + 4);
    const std::string_view length = header(head, "Content-Length");
    if (!length.empty() && request.substr(0, 5) != "HEAD ") {
        FUZZ_CHECK(digits(length));
        FUZZ_CHECK(std::to_string(body.size()) == length);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/qv-fuzz-http-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    g_world = new World;
    g_world->dir = pattern;
    std::atexit(remove_world);
    g_world->server = std::make_unique<sim::SimServer>(sim::parse_options({"--data", pattern}));
    std::ifstream file(nlohmann::json::parse(g_world->server->ready_json())["control_secret_file"]
                           .get<std::string>());
    std::getline(file, g_world->secret);
    if (g_world->secret.empty())
        std::abort();
    g_world->reset = "POST /_sim/reset HTTP/1.1\r\nX-Sim-Control-Secret: " + g_world->secret +
                     "\r\nContent-Length: 0\r\n\r\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    static constexpr Server kServers[] = {Server::https, Server::return_pages,
                                          Server::usage_reports};
    const Server server = kServers[data[0] % 3];
    std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t at = request.find("@SECRET@"); at != std::string::npos;
         at = request.find("@SECRET@", at + g_world->secret.size()))
        request.replace(at, 8, g_world->secret);
    const std::string answer = g_world->server->answer(server, request);
    // A request that httplib drops without a word (nothing readable) gets none.
    if (!answer.empty())
        check_answer(request, answer);
    FUZZ_CHECK(g_world->server->answer(Server::https, g_world->reset).substr(0, 12) ==
               "HTTP/1.1 200");
    // The service logs every request; a long run keeps only the latest lines.
    static unsigned requests = 0;
    if (++requests % 10000 == 0) {
        std::error_code ignored;
        fs::resize_file(fs::path(g_world->dir) / "requests.log", 0, ignored);
    }
    return 0;
}
