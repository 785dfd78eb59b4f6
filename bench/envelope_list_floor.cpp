// The least opening the envelope list can take: the exchanges the plug-in
// makes for it (Login, then RequestStatusesEx page after page until the
// answers' ResultSetSize is reached), with the very request bytes its writers
// produce, on one kept connection that starts with a new TCP connection and
// TLS handshake, as the plug-in's worker thread makes one. Each answer is read
// whole; the next page starts after the envelopes listed so far, as the
// plug-in pages.
//
// usage: bench_envelope_list_floor --settings FILE [--email ADDRESS] [--tls resumed|full]
//   FILE is the plug-in's settings file; the member's password comes from
//   $QV_BENCH_PASSWORD (needed). --tls resumed (the
//   default) offers the TLS session of the previous connection, as libcurl's
//   shared session cache lets the plug-in's new connection do.
//
// It connects once to warm up, prints "ready", then makes one round per line
// read from standard input:
//   BEGIN_TIME            (the xsd:dateTime the plug-in's list began from)
// and answers each with one line:
//   connect_ms=… login_ms=… pages_ms=… floor_ms=… pages=… envelopes=… bytes=… resumed=0|1
// floor_ms is connect + login + pages. A round that fails prints "error=…".
// It ends when standard input closes.
#include "floor_connection.h"
#include "service/service_settings.h"
#include "service/soap_writer.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace floor_net;

struct Options {
    std::string settings_file;
    std::string email = "demo@quarvel.example";
    std::string password;
    bool resume = true;
};

// The text of the first `tag` element of `xml`, or empty.
std::string first_text(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const std::size_t at = xml.find(open);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + open.size();
    const std::size_t end = xml.find('<', from);
    return end == std::string::npos ? std::string() : xml.substr(from, end - from);
}

std::size_t count_of(const std::string& xml, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = xml.find(piece); at != std::string::npos; at = xml.find(piece, at + 1))
        ++n;
    return n;
}

struct Floor {
    Options options;
    service::ServiceSettings settings;
    addrinfo* addresses = nullptr;
    std::unique_ptr<TlsClient> tls;
    std::string user; // the API user name, as the plug-in forms it

    std::string login_request() const {
        std::string body;
        service::write_soap_request(body,
                                    service::UsernameToken{service::login_header_username(settings),
                                                           settings.login_api_password,
                                                           settings.ws_nonce},
                                    service::LoginBody{options.email, options.password}, settings);
        return wire_request_to(settings, settings.credential_path,
                               settings.credential_namespace + "/Login", body);
    }

    std::string page_request(const std::string& account_id, const std::string& begin,
                             std::size_t start) const {
        std::string body;
        service::write_soap_request(
            body, service::UsernameToken{user, options.password, settings.ws_nonce},
            service::RequestStatusesExBody{account_id, begin, {}, {}, start}, settings);
        return wire_request(settings, "RequestStatusesEx", body);
    }

    static std::string answer_of(Connection& c, std::size_t& bytes, const char* what) {
        std::string text;
        const int status = read_answer(c, [&](std::string_view p) { text.append(p); });
        bytes += text.size();
        if (status != 200)
            fail(std::string(what) + ": HTTP " + std::to_string(status));
        return text;
    }

    std::string round(const std::string& begin) {
        const std::string login = login_request();
        const auto t0 = Clock::now();
        Connection c(addresses, *tls, settings.service_host, options.resume);
        const auto t1 = Clock::now();
        std::size_t bytes = 0;
        c.send(login);
        const std::string account_id = first_text(answer_of(c, bytes, "Login"), "AccountID");
        if (account_id.empty())
            fail("the Login answer names no account");
        const auto t2 = Clock::now();
        std::size_t listed = 0;
        int pages = 0;
        // As many pages as the plug-in would ask for at most.
        for (; pages < 100;) {
            c.send(page_request(account_id, begin, listed));
            const std::string page = answer_of(c, bytes, "RequestStatusesEx");
            ++pages;
            const std::size_t added = count_of(page, "<EnvelopeStatus>");
            listed += added;
            const long total = std::atol(first_text(page, "ResultSetSize").c_str());
            if (added == 0 || static_cast<long>(listed) >= total)
                break;
        }
        const auto t3 = Clock::now();
        char line[256];
        std::snprintf(line, sizeof line,
                      "connect_ms=%.2f login_ms=%.2f pages_ms=%.2f floor_ms=%.2f pages=%d "
                      "envelopes=%zu bytes=%zu resumed=%d",
                      ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3),
                      ms_between(t0, t3), pages, listed, bytes, c.resumed() ? 1 : 0);
        return line;
    }

    // A first connection before the rounds: the name resolved, the CA loaded,
    // a TLS session kept, the service's code paths warm.
    void warm_up() {
        Connection c(addresses, *tls, settings.service_host, false);
        std::size_t bytes = 0;
        c.send(login_request());
        answer_of(c, bytes, "Login");
    }
};

[[noreturn]] void usage() {
    std::cerr << "usage: QV_BENCH_PASSWORD=... bench_envelope_list_floor --settings FILE "
                 "[--email ADDRESS] [--tls resumed|full]\n";
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    Floor floor;
    Options& o = floor.options;
    if (const char* p = std::getenv("QV_BENCH_PASSWORD"))
        o.password = p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            usage();
        const std::string value = argv[++i];
        if (a == "--settings")
            o.settings_file = value;
        else if (a == "--email")
            o.email = value;
        else if (a == "--tls" && (value == "resumed" || value == "full"))
            o.resume = value == "resumed";
        else
            usage();
    }
    if (o.settings_file.empty() || o.password.empty())
        usage();
    try {
        floor.settings = service::ServiceSettings::load(
            o.settings_file, service::ServiceSettings::MissingFile::is_an_error);
        floor.user = floor.settings.integrator_key + o.email;
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        const std::string port = std::to_string(floor.settings.service_port);
        if (const int r = ::getaddrinfo(floor.settings.service_host.c_str(), port.c_str(), &hints,
                                        &floor.addresses);
            r != 0)
            fail("cannot resolve " + floor.settings.service_host + ": " + gai_strerror(r));
        floor.tls = std::make_unique<TlsClient>(floor.settings.ca_file);
        floor.warm_up();
    } catch (const std::exception& e) {
        std::cerr << "bench_envelope_list_floor: " << e.what() << "\n";
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::string answer;
        try {
            if (line.empty())
                fail("a round needs the begin time");
            answer = floor.round(line);
        } catch (const std::exception& e) {
            answer = std::string("error=") + e.what();
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    ::freeaddrinfo(floor.addresses);
    return 0;
}
