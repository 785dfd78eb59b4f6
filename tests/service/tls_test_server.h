// A small HTTPS server on loopback for the HTTP layer's tests: a fresh
// self-signed certificate for "localhost" and 127.0.0.1, a free port, a handler
// the test chooses, and a record of what arrived. Stops when destroyed.
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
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

/// A key pair and self-signed certificate, also written as a PEM file a client
/// can take as its CA file.
class TestCertificate {
  public:
    explicit TestCertificate(const char* alt_names = "DNS:localhost,IP:127.0.0.1") {
        m_key = EVP_EC_gen("P-256");
        m_cert = X509_new();
        if (!m_key || !m_cert)
            throw std::runtime_error("cannot make a test key");
        X509_set_version(m_cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(m_cert), static_cast<long>(next_serial()));
        X509_gmtime_adj(X509_getm_notBefore(m_cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), 86400);
        X509_set_pubkey(m_cert, m_key);
        X509_NAME* name = X509_get_subject_name(m_cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(m_cert, name);
        add_extension(NID_subject_alt_name, alt_names);
        add_extension(NID_basic_constraints, "critical,CA:TRUE");
        X509_sign(m_cert, m_key, EVP_sha256());

        char dir_template[] = "/tmp/qv-cert-XXXXXX";
        if (!mkdtemp(dir_template))
            throw std::runtime_error("cannot make a temporary folder");
        m_dir = dir_template;
        m_pem_path = m_dir + "/ca.pem";
        FILE* f = std::fopen(m_pem_path.c_str(), "w");
        if (!f)
            throw std::runtime_error("cannot write the CA file");
        PEM_write_X509(f, m_cert);
        std::fclose(f);
    }
    ~TestCertificate() {
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    X509* cert() const { return m_cert; }
    EVP_PKEY* key() const { return m_key; }
    const std::string& pem_path() const { return m_pem_path; }

  private:
    static int next_serial() {
        static std::atomic<int> serial{1};
        return serial++;
    }
    void add_extension(int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, m_cert, m_cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(m_cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    std::string m_dir;
    std::string m_pem_path;
};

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
