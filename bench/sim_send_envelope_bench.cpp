// SendEnvelope in the local service for an envelope of a 100 MiB document,
// against the same SendEnvelope of an envelope of a 1 KiB document: sending
// changes the envelope's state only, so its time must not grow with the
// document (target: under 20 ms).
//
// The service runs as its own process (as the plug-in meets it) in a fresh
// data folder; one client keeps one TLS connection for every request, so
// both sides pay the same round trip. Each round makes one draft of each size
// (not timed) and sends both, in an order that alternates between rounds; the
// figures are the medians. One line of figures, then the BENCH line.
//
//   bench_sim_send_envelope [--mib N] [--rounds N]
#include "sim_process.h"
#include "soap_requests.h"
#include "util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <httplib.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

/// The peak resident memory of a process so far, in MiB (VmHWM).
double peak_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/// A document the service takes as a PDF: the header, then bytes that do
/// not compress, `size` bytes in all, as Base64.
std::string pdf_base64(std::size_t size) {
    std::string bytes = "%PDF-1.4\n";
    std::mt19937_64 random(size);
    bytes.reserve(size + 8);
    while (bytes.size() < size) {
        const std::uint64_t v = random();
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    bytes.resize(size);
    return sim::base64_encode(bytes);
}

struct Client {
    httplib::SSLClient cli;
    Client(const qv_test::SimProcess& sim) : cli("localhost", sim.https_port()) {
        cli.set_ca_cert_path(sim.ca_file().c_str());
        cli.enable_server_certificate_verification(true);
        cli.set_keep_alive(true);
        // As libcurl does by default: a request's body never waits for the
        // service's delayed acknowledgement of its headers.
        cli.set_tcp_nodelay(true);
        cli.set_read_timeout(std::chrono::seconds(120));
        cli.set_write_timeout(std::chrono::seconds(120));
    }
    /// The answer's body; exits when the service refuses the request.
    std::string post(const std::string& operation, const std::string& body) {
        httplib::Headers h{{"SOAPAction", qv_test::api_action(operation)}};
        auto r = cli.Post(qv_test::kApiPath, h, body, "text/xml; charset=utf-8");
        if (!r || r->status != 200) {
            std::fprintf(stderr, "%s failed: %s\n", operation.c_str(),
                         r ? r->body.substr(0, 400).c_str()
                           : httplib::to_string(r.error()).c_str());
            std::exit(2);
        }
        return r->body;
    }
};

} // namespace

int main(int argc, char** argv) {
    std::size_t mib = 100;
    int rounds = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--mib")
            mib = static_cast<std::size_t>(std::atol(argv[i + 1]));
        else if (arg == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    // Enough room for the large document in the service's limit.
    qv_test::SimProcess::Options options;
    options.settings = {{"max_document_bytes", (mib + 1) << 20},
                        {"envelope_allowance", 10 * rounds + 10}};
    qv_test::SimProcess sim(options);
    const qv_test::DemoLogin login = qv_test::demo_login(sim);
    Client client(sim);

    struct Side {
        const char* name;
        std::string create;
        std::vector<double> send_ms;
        std::vector<double> create_ms;
    };
    std::vector<Side> sides;
    for (std::size_t size : {mib << 20, std::size_t{1024}})
        sides.push_back(
            {size > 1024 ? "large" : "small",
             qv_test::create_envelope_request(login.username, login.password, login.account_id,
                                              pdf_base64(size), {login.email}, "Demo Signer"),
             {}});
    std::printf("load before: %s\n", load_average().c_str());
    // One untimed round first: the member's password check and the
    // connection are warm before anything is timed.
    for (int round = -1; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            Side& side = sides[static_cast<std::size_t>((k + round + 2) % 2)];
            const auto made = std::chrono::steady_clock::now();
            const std::string id =
                qv_test::element_text(client.post("CreateEnvelope", side.create), "EnvelopeID");
            const double create_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - made)
                    .count();
            const std::string send = qv_test::send_envelope_request(login.username, login.password,
                                                                    id, login.account_id);
            const auto start = std::chrono::steady_clock::now();
            const std::string answer = client.post("SendEnvelope", send);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (qv_test::element_text(answer, "Status") != "Sent") {
                std::fprintf(stderr, "SendEnvelope did not send: %s\n",
                             answer.substr(0, 400).c_str());
                return 2;
            }
            if (round >= 0) {
                side.send_ms.push_back(ms);
                side.create_ms.push_back(create_ms);
            }
        }
    std::printf("load after: %s\n", load_average().c_str());
    const double large = median(sides[0].send_ms);
    const double small = median(sides[1].send_ms);
    const double target_ms = 20.0;
    for (const Side& side : sides) {
        std::printf("%s:", side.name);
        for (double ms : side.send_ms)
            std::printf(" %.2f", ms);
        std::printf(" ms\n");
    }
    // For the record (no target): what receiving the large envelopes cost
    // the service at its peak, its request text included.
    std::printf("send_large_ms=%.2f send_small_ms=%.2f create_large_ms=%.0f rounds=%d "
                "document_mib=%zu service_peak_mib=%.0f\n",
                large, small, median(sides[0].create_ms), rounds, mib, peak_mib(sim.pid()));
    std::printf("BENCH|SendEnvelope of a %zu MiB envelope (local service)|%.2f ms|%.2f ms (1 KiB "
                "envelope)|%.2fx|< %.0f ms|%s\n",
                mib, large, small, small > 0 ? large / small : 0.0, target_ms,
                large < target_ms ? "met" : "not met");
    return large < target_ms ? 0 : 1;
}
