#include "sim_server.h"

#include "private_files.h"
#include "server_state.h"
#include "util.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace fs = std::filesystem;

bool ServerState::pause(int ms) {
    std::unique_lock lock(stop_mutex);
    return !stop_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping.load(); });
}

bool from_loopback(const httplib::Request& req) {
    return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1";
}

nlohmann::json header_json(const httplib::Request& req) {
    nlohmann::json h = nlohmann::json::object();
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        // The distributor credentials and the control secret are never
        // written anywhere.
        const bool secret = strcasecmp(name.c_str(), "X-DocuSign-Authentication") == 0 ||
                            strcasecmp(name.c_str(), "X-Sim-Control-Secret") == 0;
        h[name] = secret ? std::string("(redacted)") : value;
    }
    return h;
}

namespace {

// Lets the service hand httplib one request read from a stream: the server's
// own request handling, which httplib keeps for its connections.
struct RequestHandling : httplib::Server {
    using httplib::Server::process_request;
};

void handle_one_request(httplib::Server& server, httplib::Stream& stream) {
    bool closed = false;
    (server.*&RequestHandling::process_request)(stream, true, closed, nullptr);
}

// One connection from 127.0.0.1 in memory: reads the given request bytes, then
// the end of the stream; keeps what is written.
class MemoryStream final : public httplib::Stream {
  public:
    explicit MemoryStream(std::string_view request) : m_request(request) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, m_request.size() - m_read);
        std::memcpy(ptr, m_request.data() + m_read, n);
        m_read += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        m_answer.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    std::string take_answer() { return std::move(m_answer); }

  private:
    std::string_view m_request;
    std::size_t m_read = 0;
    std::string m_answer;
};

// The servers' sockets may take a port back from an earlier run's connections
// that linger (SO_REUSEADDR), but never share one that a listener holds: the
// library's default SO_REUSEPORT would let a second service bind the same port
// and take part of the first one's connections.
void listening_socket_options(socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Whether something holds 127.0.0.1:port, for the message of a failed bind.
bool port_in_use(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool in_use = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                        errno == EADDRINUSE;
    ::close(probe);
    return in_use;
}

} // namespace

struct SimServer::Impl : ServerState {
    std::vector<std::thread> threads;
    std::once_flag routes_added;

    void add_routes() {
        std::call_once(routes_added, [this] {
            add_soap_routes(*this);
            add_control_routes(*this);
            add_page_routes(*this);
            add_report_routes(*this);
        });
    }
};

SimServer::SimServer(SimOptions options) : m(std::make_unique<Impl>()) {
    m->options = std::move(options);
    const fs::path data(m->options.data_dir);
    make_private_dir(data.string());
    make_private_dir((data / "mailbox").string());
    std::vector<std::string> names{m->options.host_name};
    m->tls = ensure_tls_material(data.string(), names);
    // A second CA that nobody trusts: with --rogue-cert the service shows its
    // certificate, so a client that checks certificates must refuse it.
    TlsFiles rogue = ensure_tls_material((data / "rogue").string(), names);
    m->served_tls = m->options.rogue_cert ? rogue : m->tls;
    const SealFiles seal = ensure_sealing_material(data.string());
    m->store = std::make_unique<Store>((data / "sim.db").string());
    m->documents = std::make_unique<EnvelopeDocuments>(
        (data / "documents").string(), *m->store,
        std::make_shared<const SealingIdentity>(seal.key_file, seal.cert_file, m->tls.ca_file));
    m->log = std::make_unique<RequestLog>((data / "requests.log").string());
    m->soap = std::make_unique<SoapService>(*m->store, *m->documents, m->options.settings,
                                            (data / "mailbox").string());
    m->request_bytes_per_second = m->options.settings.request_bytes_per_second;
    m->web = std::make_unique<WebService>(*m->store, *m->log, *m->documents, m->faults);
    // A new secret each start, readable by this machine's user alone; the
    // READY line names the file, never the secret.
    m->control_secret = random_hex(64);
    m->control_secret_file = (data / "control.secret").string();
    write_private_file(m->control_secret_file, m->control_secret + "\n");
    m->https = std::make_unique<httplib::SSLServer>(m->served_tls.cert_file.c_str(),
                                                    m->served_tls.key_file.c_str());
    if (!m->https->is_valid())
        throw std::runtime_error("the HTTPS server cannot use " + m->served_tls.cert_file);
}

SimServer::~SimServer() {
    stop();
    for (auto& t : m->threads)
        if (t.joinable())
            t.join();
}

void SimServer::start() {
    m->add_routes();
    auto bind = [](httplib::Server& s, int port, const char* what, const char* flag) {
        // Without TCP_NODELAY an answer's body waits for the client's delayed
        // acknowledgement of its headers (about 40 ms a request).
        s.set_tcp_nodelay(true);
        s.set_socket_options(&listening_socket_options);
        int bound = port;
        if (port == 0)
            bound = s.bind_to_any_port("127.0.0.1");
        else if (!s.bind_to_port("127.0.0.1", port))
            bound = -1;
        if (bound > 0)
            return bound;
        const std::string start = std::string("cannot listen on 127.0.0.1 for the ") + what +
                                  " server: port " + std::to_string(port);
        if (port != 0 && port_in_use(port))
            throw std::runtime_error(start + " is in use (choose another with " + flag +
                                     ", or 0 for a free one)");
        throw std::runtime_error(start + " cannot be bound");
    };
    ServiceAddress address;
    address.host_name = m->options.host_name;
    address.https_port = bind(*m->https, m->options.https_port, "HTTPS", "--https-port");
    address.return_port =
        bind(m->return_server, m->options.return_port, "return-page", "--return-port");
    int report_port =
        bind(m->report_server, m->options.report_port, "usage-report", "--report-port");
    m->options.https_port = address.https_port;
    m->options.return_port = address.return_port;
    m->options.report_port = report_port;
    m->soap->set_address(address);
    m->web->set_address(address);
    std::vector<httplib::Server*> servers{m->https.get(), &m->return_server, &m->report_server};
    for (httplib::Server* s : servers)
        m->threads.emplace_back([s] { s->listen_after_bind(); });
    // A server that is not running yet ignores stop(): started means running,
    // so a stop that comes right after the READY line is never lost.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (httplib::Server* s : servers)
        while (!s->is_running()) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("a server of the local service did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
}

std::string SimServer::ready_json() const {
    nlohmann::json j = {
        {"https_port", m->options.https_port},   {"return_port", m->options.return_port},
        {"report_port", m->options.report_port}, {"ca_file", m->tls.ca_file},
        {"data_dir", m->options.data_dir},       {"control_secret_file", m->control_secret_file}};
    return j.dump();
}

void SimServer::wait() {
    {
        std::unique_lock lock(m->stop_mutex);
        m->stop_cv.wait(lock, [&] { return m->stopping.load(); });
    }
    for (auto& t : m->threads)
        if (t.joinable())
            t.join();
}

std::string SimServer::answer(Server server, std::string_view request) {
    m->add_routes();
    MemoryStream stream(request);
    switch (server) {
    case Server::https:
        handle_one_request(*m->https, stream);
        break;
    case Server::return_pages:
        handle_one_request(m->return_server, stream);
        break;
    case Server::usage_reports:
        handle_one_request(m->report_server, stream);
        break;
    }
    return stream.take_answer();
}

void SimServer::stop() {
    {
        std::lock_guard lock(m->stop_mutex);
        m->stopping = true;
    }
    m->stop_cv.notify_all();
    m->https->stop();
    m->return_server.stop();
    m->report_server.stop();
}

} // namespace sim
