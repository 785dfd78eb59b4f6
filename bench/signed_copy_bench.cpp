// Memory while fetching a large signed copy: one fetch_signed_copy (a status
// request, then RequestPDFWithCert streamed into the file) against a loopback
// server in a child process that sends a PDF of the given size as Base64 in
// lines of 76 characters ended by "&#13;\n", made as it goes. Prints
// machine-readable figures on stdout:
//   pdf_mib=… seconds=… mib_per_s=… idle_rss_mib=… peak_rss_mib=… growth_mib=…
//   budget_mib=40 verdict=within|over
// The client's resident memory is read from /proc/self/status (VmRSS before the
// fetch, VmHWM after it); the server's is its own process's.
//
//   bench_signed_copy [--mib N] [--folder DIR]
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "service/service_settings.h"
#include "session/signed_copy.h"
#include "tests/support/test_certificate.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <openssl/evp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// An empty folder stands for the system's temporary directory; main makes that choice, not parse.
struct Options {
    std::size_t mib = 100;
    fs::path folder;
};

[[noreturn]] void usage() {
    std::cerr << "usage: bench_signed_copy [--mib N] [--folder DIR]\n";
    std::exit(2);
}

// Every option takes a value, so the check for a following argument comes before the name is
// looked at: a lone trailing argument, known or not, ends in usage().
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            usage();
        if (a == "--mib")
            o.mib = std::stoul(argv[++i]);
        else if (a == "--folder")
            o.folder = argv[++i];
        else
            usage();
    }
    return o;
}

// kB figure of one line of /proc/self/status, in MiB.
double status_mib(const char* key) {
    // The key is matched at the start of the line and includes its colon; stod then skips the
    // blanks and stops before "kB". "VmRSS:   20480 kB" gives 20.0. A key that is not found gives
    // 0.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0;
}

// The EnvelopeID here is the one main puts into its request; change both together.
const std::string kPrefix =
    R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope )"
    R"(xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
    R"(<RequestPDFWithCertResponse xmlns="http://www.docusign.net/API/3.0">)"
    "<RequestPDFWithCertResult><EnvelopeID>9f1e2d3c-0000-4000-8000-000000000001</EnvelopeID>"
    "<PDFBytes>";
const std::string kSuffix = "</PDFBytes></RequestPDFWithCertResult></RequestPDFWithCertResponse>"
                            "</soap:Body></soap:Envelope>";

// The document's bytes at `offset`: "%PDF-1.7\n" and then bytes of a counter.
unsigned char document_byte(std::size_t offset) {
    static const char head[] = "%PDF-1.7\n";
    // The terminating NUL of the array is not part of the document, hence the minus one: offsets 0
    // to 8 come from the text.
    if (offset < sizeof head - 1)
        return static_cast<unsigned char>(head[offset]);
    // Each byte depends on its offset alone, so any block can be made without keeping earlier
    // ones. With a 64-bit size_t, offset 9 gives 23889921849, shifted 2916250, whose low byte is
    // 154.
    return static_cast<unsigned char>((offset * 2654435761u) >> 13);
}

// The server: status Completed, then the document made line by line.
[[noreturn]] void serve(const qv_test::TestCertificate& cert, std::size_t bytes, int report_fd) {
    httplib::SSLServer server(cert.cert(), cert.key());
    server.set_keep_alive_max_count(1);
    // Requests are told apart by SOAPAction only: whatever is not RequestStatusEx gets the
    // document.
    server.Post(".*", [bytes](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("SOAPAction").find("RequestStatusEx") != std::string::npos) {
            res.set_content(
                R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope )"
                R"(xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
                R"(<RequestStatusExResponse xmlns="http://www.docusign.net/API/3.0">)"
                "<RequestStatusExResult><RecipientStatuses/><Status>Completed</Status>"
                "</RequestStatusExResult></RequestStatusExResponse></soap:Body></soap:Envelope>",
                "text/xml; charset=utf-8");
            return;
        }
        struct Progress {
            std::size_t made = 0; // document bytes encoded so far
            bool prefix_sent = false;
        };
        // The provider runs after this handler has returned, once per chunk, so its progress lives
        // on the heap, owned by the lambda and shared by any copies of it.
        auto progress = std::make_shared<Progress>();
        res.set_chunked_content_provider(
            "text/xml; charset=utf-8", [bytes, progress](std::size_t, httplib::DataSink& sink) {
                std::string chunk;
                if (!progress->prefix_sent) {
                    chunk = kPrefix;
                    progress->prefix_sent = true;
                }
                // 57 bytes encode to exactly 76 characters, and EVP_EncodeBlock adds a NUL, which
                // makes 77. As 57 is a multiple of 3, padding can appear only in the last line:
                // 100 MiB leaves 1 byte over, which becomes four characters ending in "==".
                unsigned char block[57];
                char line[77];
                // Bounds what the server holds at a time. A full line takes 82 bytes with its
                // ending, so a chunk without the prefix stops after 800 lines, 65600 bytes.
                while (chunk.size() < 64 * 1024 && progress->made < bytes) {
                    const std::size_t n = std::min<std::size_t>(57, bytes - progress->made);
                    for (std::size_t i = 0; i < n; ++i)
                        block[i] = document_byte(progress->made + i);
                    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line),
                                                        block, static_cast<int>(n));
                    chunk.append(line, static_cast<std::size_t>(written)).append("&#13;\n");
                    progress->made += n;
                }
                // For --mib 0 this already holds on the first call, and prefix and suffix go out
                // together.
                if (progress->made >= bytes)
                    chunk += kSuffix;
                if (!sink.write(chunk.data(), chunk.size()))
                    return false;
                // Ends the chunked answer; it has to follow the write of the suffix, or the client
                // would miss the closing tags.
                if (progress->made >= bytes)
                    sink.done();
                return true;
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    // The port is bound before it is reported, so the parent never learns a number that is not yet
    // held. A failed bind reports a negative one, which the parent rejects.
    if (::write(report_fd, &port, sizeof port) != sizeof port)
        std::_Exit(1);
    ::close(report_fd);
    server.listen_after_bind();
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const std::size_t bytes = o.mib << 20;
    // Made before the fork so that both processes have the same certificate: the child serves with
    // it, the parent names it as its CA file.
    const qv_test::TestCertificate cert;
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    // The server gets its own process so that its chunks do not count in the client's memory
    // figures.
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(fds[0]);
        serve(cert, bytes, fds[1]);
    }
    ::close(fds[1]);
    int port = 0;
    // Blocks until the child reports. The parent's write end is closed by now, so a child that
    // died, or a fork that failed, shows up as end of file instead of a hang.
    if (::read(fds[0], &port, sizeof port) != sizeof port || port <= 0) {
        std::cerr << "the server did not start\n";
        return 1;
    }
    ::close(fds[0]);

    const fs::path folder = o.folder.empty() ? fs::temp_directory_path() : o.folder;
    const fs::path original = folder / ("qv-bench-" + std::to_string(::getpid()) + ".pdf");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // fetch is given its path.
    std::ofstream(original) << "%PDF-1.7\n";

    service::ServiceSettings settings;
    settings.service_host = "localhost";
    settings.service_port = port;
    settings.ca_file = cert.pem_path();
    service::ServiceSettings::set_current(settings);

    session::SignedCopyRequest request;
    request.email = session::make_shared_secret("bench@quarvel.example");
    request.password = session::make_shared_secret("bench-pass");
    request.envelope_id = "9f1e2d3c-0000-4000-8000-000000000001";
    request.original_path = original;
    request.wait = std::chrono::milliseconds(10000);
    std::atomic<bool> cancel{false};

    int status = 0;
    try {
        // A first status request outside the figures: the TLS library and
        // the transport set themselves up once per process.
        service::call_request_status_ex(settings.integrator_key + "bench@quarvel.example",
                                        "bench-pass", request.envelope_id);
        // Taken after the warm-up, so the one-time setup belongs to the baseline and not to the
        // growth.
        const double idle = status_mib("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        const fs::path saved = session::fetch_signed_copy(request, cancel);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // VmHWM is the high-water mark of the whole process life, so a peak reached before the
        // fetch counts too. Idle 12.0 and peak 30.5 give a growth of 18.5, within budget.
        const double peak = status_mib("VmHWM:");
        const bool whole = fs::file_size(saved) == bytes;
        fs::remove(saved);
        const double growth = peak - idle;
        std::printf("pdf_mib=%zu seconds=%.2f mib_per_s=%.0f idle_rss_mib=%.1f peak_rss_mib=%.1f "
                    "growth_mib=%.1f budget_mib=40 verdict=%s%s\n",
                    o.mib, seconds, static_cast<double>(o.mib) / seconds, idle, peak, growth,
                    growth <= 40 ? "within" : "over", whole ? "" : " (the file is not whole)");
        // The exit status reports only whether the file has the expected size; going over the
        // budget changes the printed verdict but still exits with 0.
        status = whole ? 0 : 1;
    } catch (const service::OperationFailed& e) {
        std::cerr << "fetch failed: " << e.what() << "\n";
        status = 1;
    }
    fs::remove(original);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return status;
}
