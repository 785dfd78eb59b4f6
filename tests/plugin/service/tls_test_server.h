// A small HTTPS server on loopback for the HTTP layer's tests: a fresh
// self-signed certificate for "localhost" and 127.0.0.1, a free port, a handler
// the test chooses, and a record of what arrived. Stops when destroyed.
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "tests/support/test_certificate.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qv_test {

/// What one request looked like when it arrived.
struct SeenRequest {
    std::string method;
    std::string path;
    std::string version;
    httplib::Headers headers;
    std::string body;

    std::string get_header_value(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class TlsTestServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit TlsTestServer(Handler handler, const char* alt_names = "DNS:localhost,IP:127.0.0.1")
        : m_cert(alt_names), m_server(m_cert.cert(), m_cert.key()), m_handler(std::move(handler)) {
        // One request per connection: a kept-alive connection would hold the
        // server's worker until its idle time-out when the test ends.
        m_server.set_keep_alive_max_count(1);
        m_server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                m_seen.push_back({req.method, req.path, req.version, req.headers, req.body});
            }
            m_handler(req, res);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("cannot bind the test server");
        // The socket already listens once bound, so clients may connect before the
        // accept loop runs.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TlsTestServer() {
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    const std::string& ca_file() const { return m_cert.pem_path(); }
    std::vector<SeenRequest> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    /// Stops the server's listening and handling early (from a test thread).
    void stop() { m_server.stop(); }

  private:
    TestCertificate m_cert;
    httplib::SSLServer m_server;
    Handler m_handler;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
};

/// A loopback port on which nobody listens (bound, then released).
inline int unused_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd); // bound but never listening: connections to it are refused
    return port;
}

} // namespace qv_test
