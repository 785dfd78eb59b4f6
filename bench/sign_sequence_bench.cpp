// The four requests of a Sign session (Login, CreateEnvelope with a small PDF,
// SendEnvelope, RequestRecipientToken) against the local service, next to the
// least any client could spend on them: one TLS handshake and four small
// round trips on that one connection, measured with libcurl directly.
//
// usage: bench_sign_sequence --port N --ca FILE [--host NAME] [--email ADDRESS]
//        [benchmark flags]; the password comes from $QV_BENCH_PASSWORD (default:
//        the local service's demo member).
#include "service/operations.h"
#include "service/service_settings.h"
#include "session/text_encoding.h"
#include "small_pdf.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <curl/curl.h>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Target {
    std::string host = "localhost";
    int port = 0;
    std::string ca_file;
    std::string email = "demo@quarvel.example";
    std::string password = "demo-pass-1";
};

Target& target() {
    static Target t;
    return t;
}

void sign_sequence(benchmark::State& state) {
    const Target& t = target();
    const std::string pdf = bench::small_pdf();
    const std::string document =
        session::encode_base64(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
    const std::string api_user = service::ServiceSettings::current().integrator_key + t.email;
    const std::array<std::string_view, 1> emails{t.email};
    for (auto _ : state) {
        try {
            std::string account_id, user_name, envelope_id, recipient_name, recipient_email, url;
            service::call_login(t.email, t.password, true, nullptr, account_id, &user_name);
            service::call_create_envelope(account_id, document, api_user, t.password, emails, true,
                                          user_name, "Sign benchmark", envelope_id);
            service::call_send_envelope(api_user, t.password, envelope_id, account_id,
                                        recipient_name, recipient_email);
            service::call_request_recipient_token(api_user, t.password, envelope_id, recipient_name,
                                                  recipient_email, url);
            benchmark::DoNotOptimize(url.data());
        } catch (const service::QuarvelException& e) {
            state.SkipWithError(e.what());
            return;
        } catch (const char* text) {
            state.SkipWithError(text);
            return;
        }
    }
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A fresh handle has no connection and no TLS session to resume, so the first
// request pays the full handshake; the other three reuse the connection.
void tls_handshake_and_four_round_trips(benchmark::State& state) {
    const Target& t = target();
    const std::string url =
        "https://" + t.host + ":" + std::to_string(t.port) + "/api/3.0/api.asmx";
    static constexpr char body[] = "<x/>";
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, t.ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sizeof body - 1));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        bool failed = false;
        for (int i = 0; i < 4 && !failed; ++i)
            failed = curl_easy_perform(curl) != CURLE_OK;
        curl_easy_cleanup(curl);
        if (failed) {
            state.SkipWithError("round trip failed");
            return;
        }
    }
}

BENCHMARK(sign_sequence)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(tls_handshake_and_four_round_trips)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    Target& t = target();
    if (const char* p = std::getenv("QV_BENCH_PASSWORD"))
        t.password = p;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--port" && has_value)
            t.port = std::atoi(argv[++i]);
        else if (a == "--ca" && has_value)
            t.ca_file = argv[++i];
        else if (a == "--host" && has_value)
            t.host = argv[++i];
        else if (a == "--email" && has_value)
            t.email = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (t.port <= 0 || t.ca_file.empty()) {
        std::cerr << "usage: bench_sign_sequence --port N --ca FILE [--host NAME] "
                     "[--email ADDRESS] [benchmark flags]\n";
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    service::ServiceSettings settings = service::ServiceSettings::current();
    settings.service_host = t.host;
    settings.service_port = t.port;
    settings.ca_file = t.ca_file;
    service::ServiceSettings::set_current(settings);

    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
