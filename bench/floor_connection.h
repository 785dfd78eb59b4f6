// What the floor programs share: plain TLS connections to the local service
// with OpenSSL (no HTTP library between), an answer read off a kept
// connection, and a request put on the wire exactly as the plug-in's HTTP
// layer does. Each floor program is a single translation unit that includes
// this once.
#pragma once

#include "service/service_settings.h"
#include "service/soap_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace floor_net {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

[[noreturn]] inline void fail(const std::string& what) {
    throw std::runtime_error(what);
}

[[noreturn]] inline void fail_errno(const std::string& what) {
    fail(what + ": " + std::strerror(errno));
}

inline std::string tls_error() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

// The TLS side every connection shares: the CA loaded once, and the newest
// session the service handed out, offered to the next connection.
class TlsClient {
  public:
    explicit TlsClient(const std::string& ca_file) : m_ctx(SSL_CTX_new(TLS_client_method())) {
        if (!m_ctx)
            fail("SSL_CTX_new: " + tls_error());
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(m_ctx, ca_file.c_str(), nullptr) != 1)
            fail("cannot load " + ca_file + ": " + tls_error());
        // TLS 1.3 hands its tickets over after the handshake: they arrive here.
        SSL_CTX_set_session_cache_mode(m_ctx,
                                       SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(m_ctx, &TlsClient::on_new_session);
        instance() = this;
    }
    ~TlsClient() {
        if (m_session)
            SSL_SESSION_free(m_session);
        SSL_CTX_free(m_ctx);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    SSL_CTX* ctx() const { return m_ctx; }
    SSL_SESSION* session() const { return m_session; }

  private:
    static TlsClient*& instance() {
        static TlsClient* client = nullptr;
        return client;
    }
    static int on_new_session(SSL*, SSL_SESSION* session) {
        TlsClient* self = instance();
        if (self->m_session)
            SSL_SESSION_free(self->m_session);
        self->m_session = session;
        return 1; // the reference is ours now
    }

    SSL_CTX* m_ctx;
    SSL_SESSION* m_session = nullptr;
};

// One connection: TCP, then TLS with the peer and host name checked.
class Connection {
  public:
    Connection(const addrinfo* addresses, TlsClient& tls, const std::string& host, bool resume) {
        for (const addrinfo* a = addresses; a && m_fd < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
                m_fd = fd;
            else
                ::close(fd);
        }
        if (m_fd < 0)
            fail_errno("connect to " + host);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_ssl = SSL_new(tls.ctx());
        if (!m_ssl)
            fail("SSL_new: " + tls_error());
        SSL_set_fd(m_ssl, m_fd);
        SSL_set_tlsext_host_name(m_ssl, host.c_str());
        SSL_set1_host(m_ssl, host.c_str());
        if (resume && tls.session())
            SSL_set_session(m_ssl, tls.session());
        if (SSL_connect(m_ssl) != 1)
            fail("TLS handshake: " + tls_error());
    }
    ~Connection() {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool resumed() const { return SSL_session_reused(m_ssl) == 1; }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const int n = SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()));
            if (n <= 0)
                fail("TLS write: " + tls_error());
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Some bytes of the stream, or 0 at its end.
    std::size_t receive(char* buffer, std::size_t capacity) {
        const int n = SSL_read(m_ssl, buffer, static_cast<int>(capacity));
        if (n > 0)
            return static_cast<std::size_t>(n);
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_ZERO_RETURN)
            return 0;
        fail("TLS read: " + tls_error());
    }

  private:
    int m_fd = -1;
    SSL* m_ssl = nullptr;
};

// One answer read off the connection: the status line and headers, then the
// body handed to `body` piece by piece, exactly Content-Length bytes of it so
// the connection stays usable for the next request.
template <typename Body> inline int read_answer(Connection& c, Body&& body) {
    static thread_local std::vector<char> buffer(64 * 1024);
    std::string head;
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        const std::size_t n = c.receive(buffer.data(), buffer.size());
        if (n == 0)
            fail("the connection closed before the answer's headers");
        head.append(buffer.data(), n);
        end = head.find("\r\n\r\n");
    }
    std::string rest = head.substr(end + 4);
    head.resize(end + 2);
    int status = 0;
    if (std::sscanf(head.c_str(), "HTTP/%*s %d", &status) != 1)
        fail("no status line");
    long long length = -1;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next - at - 2);
        at = next;
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            length = std::atoll(line.c_str() + 15);
        if (strncasecmp(line.c_str(), "Transfer-Encoding:", 18) == 0)
            fail("a chunked answer (this floor reads Content-Length answers only)");
    }
    if (length < 0)
        fail("an answer without Content-Length");
    auto left = static_cast<std::size_t>(length);
    if (rest.size() > left)
        fail("more bytes than the answer's length");
    if (!rest.empty())
        body(std::string_view(rest));
    left -= rest.size();
    while (left > 0) {
        const std::size_t n = c.receive(buffer.data(), std::min(buffer.size(), left));
        if (n == 0)
            fail("the connection closed inside the answer");
        body(std::string_view(buffer.data(), n));
        left -= n;
    }
    return status;
}

// The request as the plug-in's HTTP layer puts it on the wire: its header
// block (Content-Type, Content-Length, SOAPAction, Host) and the keep-alive
// line after an HTTP/1.0 request line, then the body in the same write.
inline std::string wire_request_to(const service::ServiceSettings& s, std::string_view path,
                                   std::string_view action, const std::string& body) {
    std::string block = service::soap_header_block(action, body.size(), s);
    std::string wire = "POST /" + std::string(path) + " HTTP/1.0\r\n";
    for (std::size_t start = 0; start <= block.size();) {
        std::size_t nl = block.find('\n', start);
        if (nl == std::string::npos)
            nl = block.size();
        wire.append(block, start, nl - start).append("\r\n");
        start = nl + 1;
    }
    wire += "Connection: Keep-Alive\r\n\r\n";
    wire += body;
    return wire;
}

/// An envelope-API operation's request on the wire.
inline std::string wire_request(const service::ServiceSettings& s, std::string_view operation,
                                const std::string& body) {
    return wire_request_to(s, s.api_path, s.api_action_base + "/" + std::string(operation), body);
}

} // namespace floor_net
