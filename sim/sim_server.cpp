#include "sim_server.h"

#include "fault_plan.h"
#include "request_log.h"
#include "soap_service.h"
#include "store.h"
#include "tls_material.h"
#include "usage_reports.h"
#include "util.h"
#include "web_service.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <httplib.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <thread>

namespace sim {
namespace {

namespace fs = std::filesystem;

const char* const kXmlType = "text/xml; charset=utf-8";

// A server of httplib that can also handle one request read from a stream.
template <typename Base> class Answering : public Base {
  public:
    using Base::Base;
    void answer(httplib::Stream& stream) {
        bool closed = false;
        this->process_request(stream, true, closed, nullptr);
    }
};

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


bool from_loopback(const httplib::Request& req) {
    return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1";
}

nlohmann::json header_json(const httplib::Request& req) {
    nlohmann::json h = nlohmann::json::object();
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        // The distributor credentials are never written anywhere.
        h[name] = strcasecmp(name.c_str(), "X-DocuSign-Authentication") == 0
                      ? std::string("(redacted)")
                      : value;
    }
    return h;
}

} // namespace

struct SimServer::Impl {
    SimOptions options;
    TlsFiles tls;
    TlsFiles served_tls;
    std::unique_ptr<Store> store;
    std::unique_ptr<RequestLog> log;
    std::unique_ptr<SoapService> soap;
    std::unique_ptr<WebService> web;
    FaultPlan faults;
    UsageReportKeys report_keys;
    std::unique_ptr<Answering<httplib::SSLServer>> https;
    Answering<httplib::Server> return_server;
    Answering<httplib::Server> report_server;
    std::once_flag routes_installed;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    std::mutex stop_mutex;
    std::condition_variable stop_cv;

    /// Waits `ms` milliseconds or until the service stops; false when stopping.
    bool pause(int ms) {
        std::unique_lock lock(stop_mutex);
        return !stop_cv.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return stopping.load(); });
    }

    void install_routes();
    void routes_for_service();
    void routes_for_control();
    void routes_for_return_pages();
    void routes_for_reports();
    void handle_soap(Endpoint endpoint, const httplib::Request& req, httplib::Response& res);
};

SimServer::SimServer(SimOptions options) : m(std::make_unique<Impl>()) {
    m->options = std::move(options);
    fs::create_directories(m->options.data_dir);
    fs::create_directories(fs::path(m->options.data_dir) / "mailbox");
    std::vector<std::string> names{m->options.host_name};
    m->tls = ensure_tls_material(m->options.data_dir, names);
    // A second CA that nobody trusts: with --rogue-cert the service shows its
    // certificate, so a client that checks certificates must refuse it.
    TlsFiles rogue = ensure_tls_material((fs::path(m->options.data_dir) / "rogue").string(), names);
    m->served_tls = m->options.rogue_cert ? rogue : m->tls;
    m->store = std::make_unique<Store>((fs::path(m->options.data_dir) / "sim.db").string());
    m->log =
        std::make_unique<RequestLog>((fs::path(m->options.data_dir) / "requests.log").string());
    m->soap = std::make_unique<SoapService>(*m->store, m->options.settings,
                                            (fs::path(m->options.data_dir) / "mailbox").string());
    m->web = std::make_unique<WebService>(*m->store, *m->log);
    m->https = std::make_unique<Answering<httplib::SSLServer>>(m->served_tls.cert_file.c_str(),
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

void SimServer::Impl::handle_soap(Endpoint endpoint, const httplib::Request& req,
                                  httplib::Response& res) {
    // The body is taken over rather than copied: httplib does not look at it
    // after the handler. One copy is kept as the exact wire bytes for tests;
    // the other is parsed in place.
    std::string body = std::move(const_cast<httplib::Request&>(req).body);
    auto wire = std::make_shared<const std::string>(body);
    std::string action = req.get_header_value("SOAPAction");
    std::string operation = SoapService::operation_for(endpoint, action);
    if (!operation.empty())
        log->keep_last_body(operation, wire);
    std::optional<Fault> fault = operation.empty() ? std::nullopt : faults.take(operation);
    nlohmann::json extra = {{"headers", header_json(req)}, {"http_version", req.version}};
    auto answer = [&] {
        return soap->handle(endpoint, action, req.get_header_value("Content-Type"),
                            req.get_header_value("X-DocuSign-Authentication"), body);
    };
    auto finish = [&](const SoapAnswer& a, const char* fault_name) {
        res.status = a.status;
        res.set_content(a.body, kXmlType);
        extra["error_code"] = a.error_code;
        log->append("service", req.method, req.path, action, operation, a.status, fault_name, *wire,
                    extra);
    };
    if (!fault) {
        finish(answer(), "");
        return;
    }
    const std::string ns = endpoint_namespace(endpoint);
    const char* name = fault_kind_name(fault->kind);
    switch (fault->kind) {
    case FaultKind::delay: {
        pause(fault->delay_ms);
        finish(answer(), name);
        return;
    }
    case FaultKind::reset: {
        // Close the connection without a byte of answer: no linger, so the
        // client sees the connection torn down.
        if (req.ssl) {
            int fd = SSL_get_fd(req.ssl);
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::shutdown(fd, SHUT_RDWR);
        }
        log->append("service", req.method, req.path, action, operation, 0, name, *wire, extra);
        return;
    }
    case FaultKind::stall: {
        SoapAnswer a = answer();
        auto text = std::make_shared<std::string>(std::move(a.body));
        int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
        res.status = a.status;
        res.set_content_provider(
            text->size(), kXmlType,
            [this, text, fd](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0)
                    sink.write(text->data(), text->size() / 2);
                // Silent from here until the client gives up (its end of the
                // connection closes or sends), the service stops, or ten minutes.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
                while (!stopping && std::chrono::steady_clock::now() < deadline) {
                    if (fd >= 0) {
                        pollfd p{fd, POLLIN | POLLRDHUP, 0};
                        if (::poll(&p, 1, 0) > 0)
                            break;
                    }
                    if (!pause(50))
                        break;
                }
                return false; // never completes: the connection is dropped
            });
        log->append("service", req.method, req.path, action, operation, a.status, name, *wire,
                    extra);
        return;
    }
    case FaultKind::status500_with_reason: {
        std::string reason =
            fault->reason.empty() ? "The service failed on purpose." : fault->reason;
        finish(soap_fault("soap:Server", FaultCode::server_error, reason, "xml:lang=\"en\" source=\"injected\""),
               name);
        return;
    }
    case FaultKind::status500_without_reason: {
        SoapAnswer a{500,
                     soap_envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>"
                                   "Server was unable to process request.</faultstring>"
                                   "</soap:Fault>"),
                     "500"};
        finish(a, name);
        return;
    }
    case FaultKind::status200_without_result: {
        SoapAnswer a{
            200,
            soap_envelope(std::string("<").append(SoapService::response_name(operation))
                              .append(" xmlns=\"").append(ns).append("\" />")),
            ""};
        finish(a, name);
        return;
    }
    case FaultKind::oversized: {
        SoapAnswer a = answer();
        // Padding ahead of the response element pushes every result past the
        // first 6000 bytes while the answer stays a valid envelope.
        const std::string body_tag = "<soap:Body>";
        auto at = a.body.find(body_tag);
        if (at != std::string::npos)
            a.body.insert(at + body_tag.size(), "<!-- " + std::string(6100, 'x') + " -->");
        finish(a, name);
        return;
    }
    }
}

void SimServer::Impl::routes_for_service() {
    auto soap_route = [this](Endpoint endpoint) {
        return [this, endpoint](const httplib::Request& req, httplib::Response& res) {
            handle_soap(endpoint, req, res);
        };
    };
    // The client's request line names the path without a leading slash.
    https->Post(R"(/?api/3\.0/credential\.asmx)", soap_route(Endpoint::credential));
    https->Post(R"(/?api/3\.0/api\.asmx)", soap_route(Endpoint::api));
    https->Post(R"(/?api/3\.0/accountmanagement\.asmx)", soap_route(Endpoint::account_management));
    auto token_page = [this](const httplib::Request& req, httplib::Response& res) {
        web->token_page(req, res);
    };
    auto action = [this](const httplib::Request& req, httplib::Response& res) {
        web->ceremony_action(req, res);
    };
    https->Get(R"(/Signing/StartInSession\.aspx)", token_page);
    https->Get(R"(/Member/StartInSession\.aspx)", token_page);
    https->Post("/Signing/act", action);
    https->Post("/Member/act", action);
    https->Get("/Document/page", [this](const httplib::Request& req, httplib::Response& res) {
        web->document_page(req, res);
    });
}

void SimServer::Impl::routes_for_control() {
    auto guarded = [](auto handler) {
        return [handler](const httplib::Request& req, httplib::Response& res) {
            if (!from_loopback(req)) {
                res.status = 403;
                return;
            }
            handler(req, res);
        };
    };
    https->Get("/_sim/log", guarded([this](const httplib::Request&, httplib::Response& res) {
                   res.set_content(log->contents(), "application/x-ndjson");
               }));
    https->Post(
        "/_sim/faults", guarded([this](const httplib::Request& req, httplib::Response& res) {
            auto j = nlohmann::json::parse(req.body, nullptr, false);
            std::optional<FaultKind> kind;
            if (j.is_object() && j.contains("kind") && j["kind"].is_string())
                kind = fault_kind_from(j["kind"].get<std::string>());
            if (!kind) {
                res.status = 400;
                res.set_content("{\"error\":\"unknown or missing kind\"}", "application/json");
                return;
            }
            Fault f;
            f.kind = *kind;
            f.count = j.value("count", 1);
            f.delay_ms = j.value("delay_ms", 0);
            f.operation = j.value("operation", std::string());
            f.reason = j.value("reason", std::string());
            faults.arm(f);
            res.set_content("{\"armed\":true}", "application/json");
        }));
    https->Post("/_sim/reset", guarded([this](const httplib::Request&, httplib::Response& res) {
                    faults.clear();
                    res.set_content("{\"reset\":true}", "application/json");
                }));
    https->Get(
        "/_sim/last_body", guarded([this](const httplib::Request& req, httplib::Response& res) {
            auto body = log->last_body(req.get_param_value("operation"));
            if (!body) {
                res.status = 404;
                return;
            }
            // Streamed straight from the kept bytes: no further copy.
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(body->data() + offset, length);
                                     });
        }));
    https->Get("/_sim/usage_reports",
               guarded([this](const httplib::Request&, httplib::Response& res) {
                   res.set_content(store->usage_reports().dump(), "application/json");
               }));
}

void SimServer::Impl::routes_for_return_pages() {
    return_server.Get(R"(/DocuSign/(.*))",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          web->return_page(req, res);
                      });
    return_server.Get("/activate", [this](const httplib::Request& req, httplib::Response& res) {
        web->activation(req, res);
    });
}

void SimServer::Impl::routes_for_reports() {
    const char* path = "/desktop/reader/docusign.php";
    report_server.Get(path, [this](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("do") != "first") {
            res.status = 400;
        } else {
            auto [key, token] = report_keys.issue();
            res.set_content(key + "\r\n" + token, "text/plain");
        }
        log->append("report", req.method, req.path, "", "", res.status, "", "",
                    {{"headers", header_json(req)}});
    });
    report_server.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        std::optional<UsageReport> report;
        if (req.has_file("v"))
            report = read_report(report_keys, req.get_file_value("v").content);
        nlohmann::json headers = header_json(req);
        if (report) {
            store->add_usage_report(report->email, report->action, now_seconds(), headers);
            res.set_content("OK", "text/plain");
        } else {
            res.status = 400;
            res.set_content("Bad report", "text/plain");
        }
        log->append("report", req.method, req.path, "", "", res.status, "", "",
                    {{"headers", headers}});
    });
}

void SimServer::Impl::install_routes() {
    std::call_once(routes_installed, [this] {
        routes_for_service();
        routes_for_control();
        routes_for_return_pages();
        routes_for_reports();
    });
}

void SimServer::start() {
    m->install_routes();
    auto bind = [](httplib::Server& s, int port, const char* what) {
        // Without TCP_NODELAY an answer's body waits for the client's delayed
        // acknowledgement of its headers (about 40 ms a request).
        s.set_tcp_nodelay(true);
        int bound = port;
        if (port == 0)
            bound = s.bind_to_any_port("127.0.0.1");
        else if (!s.bind_to_port("127.0.0.1", port))
            bound = -1;
        if (bound <= 0)
            throw std::runtime_error(std::string("cannot listen on 127.0.0.1 for the ") + what +
                                     " server (port " + std::to_string(port) + ")");
        return bound;
    };
    ServiceAddress address;
    address.host_name = m->options.host_name;
    address.https_port = bind(*m->https, m->options.https_port, "HTTPS");
    address.return_port = bind(m->return_server, m->options.return_port, "return-page");
    int report_port = bind(m->report_server, m->options.report_port, "usage-report");
    m->options.https_port = address.https_port;
    m->options.return_port = address.return_port;
    m->options.report_port = report_port;
    m->soap->set_address(address);
    m->web->set_address(address);
    for (httplib::Server* s :
         std::initializer_list<httplib::Server*>{m->https.get(), &m->return_server,
                                                 &m->report_server})
        m->threads.emplace_back([s] { s->listen_after_bind(); });
}

std::string SimServer::ready_json() const {
    nlohmann::json j = {{"https_port", m->options.https_port},
                        {"return_port", m->options.return_port},
                        {"report_port", m->options.report_port},
                        {"ca_file", m->tls.ca_file},
                        {"data_dir", m->options.data_dir}};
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
    m->install_routes();
    MemoryStream stream(request);
    switch (server) {
    case Server::https:
        m->https->answer(stream);
        break;
    case Server::return_pages:
        m->return_server.answer(stream);
        break;
    case Server::usage_reports:
        m->report_server.answer(stream);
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
