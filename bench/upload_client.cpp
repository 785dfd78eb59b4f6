// One document upload the way the Sign worker does it: open the file, then one
// CreateEnvelope exchange that reads and encodes it as it goes. Prints machine-readable
// figures on stdout:
//   load_seconds=… upload_seconds=… total_seconds=… base64_bytes=… envelope_id=…
//
// The account comes from --account-id and --user-name; without them the
// client logs in first to learn them. bench/upload_bench.sh times whole runs
// given both, so a run is what curl's is: a process that starts, loads the
// trust store, makes one TLS handshake and posts one request.
//
// With --dump-request FILE it logs in, then writes the exact request body
// instead of sending it (and the header lines the plug-in sends to
// --dump-headers FILE, one a line), so another client can post the same bytes,
// and prints the account (account_id=… user_name=…, the name last on the line);
// the body is streamed to the file, never assembled in memory.
#include "service/operations.h"
#include "service/service_settings.h"
#include "service/soap_writer.h"
#include "session/document_file.h"
#include "session/text_encoding.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct Options {
    std::string pdf;
    std::string host = "localhost";
    int port = 0;
    std::string ca_file;
    std::string email = "demo@quarvel.example";
    std::string password = "demo-pass-1";
    std::string dump_request;
    std::string dump_headers;
    std::string account_id; ///< with user_name: no login
    std::string user_name;
};

[[noreturn]] void usage() {
    std::cerr << "usage: bench_upload_client --pdf FILE --port N --ca FILE [--host NAME]\n"
                 "       [--email ADDRESS --password TEXT]\n"
                 "       [--account-id ID --user-name NAME]\n"
                 "       [--dump-request FILE --dump-headers FILE]\n"
                 "The password may also come from $QV_BENCH_PASSWORD.\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    if (const char* p = std::getenv("QV_BENCH_PASSWORD"))
        o.password = p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--pdf")
            o.pdf = value();
        else if (a == "--host")
            o.host = value();
        else if (a == "--port")
            o.port = std::stoi(value());
        else if (a == "--ca")
            o.ca_file = value();
        else if (a == "--email")
            o.email = value();
        else if (a == "--password")
            o.password = value();
        else if (a == "--dump-request")
            o.dump_request = value();
        else if (a == "--dump-headers")
            o.dump_headers = value();
        else if (a == "--account-id")
            o.account_id = value();
        else if (a == "--user-name")
            o.user_name = value();
        else
            usage();
    }
    if (o.pdf.empty() || o.port <= 0 || (o.dump_request.empty() != o.dump_headers.empty()) ||
        o.account_id.empty() != o.user_name.empty())
        usage();
    return o;
}

std::u16string wide(const std::string& text) {
    // Paths here are what the shell gave; non-ASCII bytes are taken as Latin-1,
    // which is enough for the generated benchmark files.
    return std::u16string(text.begin(), text.end());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int dump(const Options& o, const std::string& account_id, const std::string& user_name) {
    const service::ServiceSettings& s = service::ServiceSettings::current();
    std::size_t length = 0;
    const std::unique_ptr<char[]> text(session::load_document_base64(wide(o.pdf).c_str(), &length));
    const std::string username = s.integrator_key + o.email;
    const std::array<std::string_view, 1> emails{o.email};
    const service::CreateEnvelopeBody body{account_id, std::string_view(text.get(), length),
                                           emails,     true,
                                           user_name,  "Upload benchmark"};
    const service::CreateEnvelopeFrame frame = service::write_create_envelope_frame(
        service::UsernameToken{username, o.password, s.ws_nonce}, body, s);
    std::ofstream out(o.dump_request, std::ios::binary);
    out << frame.prefix;
    out.write(text.get(), static_cast<std::streamsize>(length));
    out << frame.suffix;
    const std::size_t total = frame.prefix.size() + length + frame.suffix.size();
    // The HTTP layer adds three lines of its own to the SOAP header lines: no
    // Accept, no Expect, and the connection kept alive.
    std::ofstream headers(o.dump_headers, std::ios::binary);
    headers << service::soap_header_block(s.api_action_base + "/CreateEnvelope", total, s)
            << "\nAccept:\nExpect:\nConnection: Keep-Alive\n";
    if (!out || !headers) {
        std::cerr << "cannot write the request files\n";
        return 1;
    }
    std::cout << "request_bytes=" << total << " url=https://" << s.service_host << ":"
              << s.service_port << "/" << s.api_path << " account_id=" << account_id
              << " user_name=" << user_name << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    try {
        service::ServiceSettings settings = service::ServiceSettings::current();
        settings.service_host = o.host;
        settings.service_port = o.port;
        settings.ca_file = o.ca_file;
        service::ServiceSettings::set_current(settings);

        std::string account_id = o.account_id;
        std::string user_name = o.user_name;
        if (account_id.empty() || !o.dump_request.empty())
            service::call_login(o.email, o.password, true, nullptr, account_id, &user_name);
        if (!o.dump_request.empty())
            return dump(o, account_id, user_name);

        // The document opened as a Sign opens it, then read and encoded while
        // the upload goes out, as the plug-in's CreateEnvelope does.
        const auto start = std::chrono::steady_clock::now();
        session::DocumentFile document(wide(o.pdf).c_str());
        const double load_seconds = seconds_since(start);

        const auto upload_start = std::chrono::steady_clock::now();
        const std::array<std::string_view, 1> emails{o.email};
        std::string envelope_id;
        service::call_create_envelope(account_id, document, settings.integrator_key + o.email,
                                      o.password, emails, true, user_name, "Upload benchmark",
                                      envelope_id);
        const double upload_seconds = seconds_since(upload_start);
        std::printf("load_seconds=%.4f upload_seconds=%.4f total_seconds=%.4f base64_bytes=%llu "
                    "envelope_id=%s\n",
                    load_seconds, upload_seconds, load_seconds + upload_seconds,
                    static_cast<unsigned long long>(document.size()), envelope_id.c_str());
        return 0;
    } catch (const service::QuarvelException& e) {
        std::cerr << "service error: " << e.what() << "\n";
    } catch (const char* text) {
        std::cerr << "failure: " << text << "\n";
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
    }
    return 1;
}
