// The four requests of a Sign session (Login, CreateEnvelope with a small PDF,
// SendEnvelope, RequestRecipientToken) against the local service, as the
// plug-in makes them, next to the least any client could spend on the same
// work: libcurl used directly, sending the same request bytes.
//
// Both sides do what the desktop host does for one Sign:
//  - every sequence runs on a new thread (the host starts one worker per
//    session), so neither side starts with an open connection;
//  - the four exchanges share one connection, and its TLS handshake resumes
//    the session of an earlier sequence (a host that has signed before);
//  - the request bodies are those of the plug-in's own writers, with the
//    values the earlier answers gave, and the same header lines.
// The plug-in side is the Sign flow itself (run_sign_flow); the floor is one
// easy handle with a TLS session cache.
// Each side runs in 60 repetitions of four sequences, the repetitions of both
// interleaved at random; the figure is the ratio of the medians.
//
// Before any timing, one sequence of each side is checked against the local
// service's record of it (its control API; the secret is read from the
// service's data folder, by default the CA file's): the same operations with
// the same method, HTTP version, header lines and bodies, the IDs the service
// gave aside. A floor that sent other requests cannot report a figure.
//
// usage: bench_sign_sequence --port N --ca FILE [--host NAME] [--email ADDRESS]
//        [--sim-data DIR] [benchmark flags]; the password comes from $QV_BENCH_PASSWORD (default:
//        the local service's demo member).
#include "bench_report.h"
#include "service/failures.h"
#include "service/service_settings.h"
#include "service/soap_transport.h"
#include "service/soap_writer.h"
#include "service/transaction_id.h"
#include "session/flows.h"
#include "session/text_encoding.h"
#include "small_pdf.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <curl/curl.h>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Target {
    std::string host = "localhost";
    int port = 0;
    std::string ca_file;
    std::string email = "demo@quarvel.example";
    std::string password = "demo-pass-1";
    std::string sim_data; ///< the local service's data folder
};

Target& target() {
    static Target t;
    return t;
}

// The small PDF as Base64, as the Sign worker hands it to the flow.
const std::string& document() {
    static const std::string text = [] {
        const std::string pdf = bench::small_pdf();
        return session::encode_base64(reinterpret_cast<const unsigned char*>(pdf.data()),
                                      pdf.size());
    }();
    return text;
}

constexpr char kSubject[] = "Sign benchmark";

// Runs `work` on a new thread and waits for it; what it throws comes out here.
template <typename Work> void on_new_thread(Work&& work) {
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void sign_sequence(benchmark::State& state) {
    const Target& t = target();
    for (auto _ : state) {
        try {
            on_new_thread([&] {
                std::array<char, session::kTokenAddressSize> address{};
                std::array<char, session::kEnvelopeIdSize> envelope_id{};
                std::array<char, session::kRecipientEmailSize> recipient{};
                // Without the document's lost-answer key: for a sequence that
                // gets its answers it is one lookup in memory.
                if (!session::run_sign_flow(t.email.c_str(), t.password.c_str(), document().c_str(),
                                            kSubject, address, envelope_id, recipient))
                    throw std::runtime_error("a result did not fit its buffer");
                benchmark::DoNotOptimize(address.data());
            });
        } catch (const service::QuarvelException& e) {
            state.SkipWithError(e.what());
            return;
        } catch (const char* text) {
            state.SkipWithError(text);
            return;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}

// The floor's TLS session and name cache, shared by the threads of all its
// sequences as the plug-in shares its own.
CURLSH* floor_share() {
    static CURLSH* share = [] {
        static std::mutex locks[CURL_LOCK_DATA_LAST];
        CURLSH* s = curl_share_init();
        curl_share_setopt(
            s, CURLSHOPT_LOCKFUNC,
            +[](CURL*, curl_lock_data data, curl_lock_access, void*) { locks[data].lock(); });
        curl_share_setopt(
            s, CURLSHOPT_UNLOCKFUNC,
            +[](CURL*, curl_lock_data data, void*) { locks[data].unlock(); });
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        return s;
    }();
    return share;
}

// One connection's worth of plain libcurl: an easy handle kept for the four
// exchanges, the answer kept whole.
class FloorClient {
  public:
    explicit FloorClient(const Target& t)
        : m_easy(curl_easy_init()), m_base("https://" + t.host + ":" + std::to_string(t.port)) {
        if (!m_easy)
            throw std::runtime_error("no easy handle");
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, t.ca_file.c_str());
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_SHARE, floor_share());
        curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &FloorClient::keep);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_answer);
    }
    ~FloorClient() {
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headers);
    }
    FloorClient(const FloorClient&) = delete;
    FloorClient& operator=(const FloorClient&) = delete;

    // Posts `body` with the plug-in's header lines for `action`; the answer
    // text of a 200 answer, else throws.
    const std::string& post(std::string_view path, const std::string& action,
                            const std::string& body, const service::ServiceSettings& s) {
        curl_slist_free_all(m_headers);
        m_headers = nullptr;
        std::string block = service::soap_header_block(action, body.size(), s);
        block.append("\nAccept:\nExpect:\nConnection: Keep-Alive");
        for (std::size_t from = 0; from <= block.size();) {
            std::size_t end = block.find('\n', from);
            if (end == std::string::npos)
                end = block.size();
            m_headers = curl_slist_append(m_headers, block.substr(from, end - from).c_str());
            from = end + 1;
        }
        const std::string url = m_base + "/" + std::string(path);
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        m_answer.clear();
        const CURLcode code = curl_easy_perform(m_easy);
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK)
            throw std::runtime_error(std::string("floor exchange failed: ") +
                                     curl_easy_strerror(code));
        if (status != 200)
            throw std::runtime_error("floor exchange answered " + std::to_string(status) + ": " +
                                     m_answer.substr(0, 300));
        return m_answer;
    }

  private:
    static std::size_t keep(char* data, std::size_t size, std::size_t count, void* userp) {
        static_cast<std::string*>(userp)->append(data, size * count);
        return size * count;
    }

    CURL* m_easy;
    curl_slist* m_headers = nullptr;
    std::string m_base;
    std::string m_answer;
};

std::string element(const std::string& answer, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    std::optional<std::string> text = service::extract_element_text(answer, open, close);
    if (!text)
        throw std::runtime_error("floor: answer without " + std::string(name));
    return std::move(*text);
}

// The plug-in's four requests, written by its writers, sent by plain libcurl.
void floor_sequence(const Target& t) {
    const service::ServiceSettings& s = service::ServiceSettings::current();
    const std::string api_user = s.integrator_key + t.email;
    const service::UsernameToken api_token{api_user, t.password, s.ws_nonce};
    auto api_action = [&](std::string_view operation) {
        return s.api_action_base + "/" + std::string(operation);
    };
    FloorClient client(t);
    std::string text;

    const std::string header_user = service::login_header_username(s);
    service::write_soap_request(
        text, service::UsernameToken{header_user, s.login_api_password, s.ws_nonce},
        service::LoginBody{t.email, t.password}, s);
    const std::string& login =
        client.post(s.credential_path, s.credential_namespace + "/Login", text, s);
    const std::string account_id = element(login, "AccountID");
    const std::string user_name = element(login, "UserName");

    const std::array<std::string_view, 1> emails{t.email};
    const std::string transaction_id = service::new_transaction_id();
    service::write_soap_request(text, api_token,
                                service::CreateEnvelopeBody{account_id, document(), emails, true,
                                                            user_name, kSubject, transaction_id},
                                s);
    const std::string envelope_id =
        element(client.post(s.api_path, api_action("CreateEnvelope"), text, s), "EnvelopeID");

    service::write_soap_request(text, api_token, service::SendEnvelopeBody{envelope_id, account_id},
                                s);
    const std::string& sent = client.post(s.api_path, api_action("SendEnvelope"), text, s);
    const std::string recipient_name = element(sent, "UserName");
    const std::string recipient_email = element(sent, "Email");

    const std::string title = service::app_title();
    service::write_soap_request(
        text, api_token,
        service::RequestRecipientTokenBody{envelope_id, recipient_name, recipient_email, title}, s);
    const std::string url =
        element(client.post(s.api_path, api_action("RequestRecipientToken"), text, s),
                "RequestRecipientTokenResult");
    benchmark::DoNotOptimize(url.data());
}

void floor_same_requests(benchmark::State& state) {
    const Target& t = target();
    for (auto _ : state) {
        try {
            on_new_thread([&] { floor_sequence(t); });
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}

// Few sequences per repetition and many repetitions, interleaved at random: a
// burst of load on the machine falls on both sides alike.
// One request as the local service recorded it, with the IDs it handed out
// (envelope and transaction IDs, different in every sequence) made alike.
struct Recorded {
    std::string operation, method, version, status, headers, body;
    bool operator==(const Recorded&) const = default;
};

std::size_t keep_text(char* data, std::size_t size, std::size_t count, void* userp) {
    static_cast<std::string*>(userp)->append(data, size * count);
    return size * count;
}

// The last `count` requests the service recorded.
std::vector<Recorded> last_recorded(const Target& t, std::size_t count) {
    std::ifstream secret_file(std::filesystem::path(t.sim_data) / "control.secret");
    std::string secret;
    std::getline(secret_file, secret);
    if (secret.empty())
        throw std::runtime_error("no control secret in " + t.sim_data);
    CURL* easy = curl_easy_init();
    const std::string url = "https://" + t.host + ":" + std::to_string(t.port) + "/_sim/log";
    const std::string header = "X-Sim-Control-Secret: " + secret;
    curl_slist* headers = curl_slist_append(nullptr, header.c_str());
    std::string log;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, t.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep_text);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &log);
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK || status != 200)
        throw std::runtime_error("the service's log could not be read");

    static const std::regex id("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
                               "[0-9a-fA-F]{12}");
    std::vector<Recorded> all;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        const nlohmann::json e = nlohmann::json::parse(line);
        all.push_back({e.value("operation", ""), e.value("method", ""), e.value("http_version", ""),
                       e["status"].dump(), e["headers"].dump(),
                       std::regex_replace(e.value("body", ""), id, "(id)")});
    }
    if (all.size() < count)
        throw std::runtime_error("the service recorded fewer requests than were sent");
    return {all.end() - static_cast<std::ptrdiff_t>(count), all.end()};
}

// One sequence of each side, each compared with the other as the service
// recorded them; throws naming the first request that differs.
void check_same_requests(const Target& t) {
    std::array<char, session::kTokenAddressSize> address{};
    std::array<char, session::kEnvelopeIdSize> envelope_id{};
    std::array<char, session::kRecipientEmailSize> recipient{};
    on_new_thread([&] {
        session::run_sign_flow(t.email.c_str(), t.password.c_str(), document().c_str(), kSubject,
                               address, envelope_id, recipient);
    });
    const std::vector<Recorded> plugin = last_recorded(t, 4);
    on_new_thread([&] { floor_sequence(t); });
    const std::vector<Recorded> floor = last_recorded(t, 4);
    for (std::size_t i = 0; i < plugin.size(); ++i)
        if (!(plugin[i] == floor[i]))
            throw std::runtime_error("the floor's " + floor[i].operation +
                                     " is not the plug-in's " + plugin[i].operation +
                                     " (method, version, status, header lines or body)");
    std::printf("checked: the floor sent the plug-in's four requests (%s, %s, %s, %s)\n",
                plugin[0].operation.c_str(), plugin[1].operation.c_str(),
                plugin[2].operation.c_str(), plugin[3].operation.c_str());
}

BENCHMARK(sign_sequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(floor_same_requests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

constexpr double kTarget = 1.10;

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
        else if (a == "--sim-data" && has_value)
            t.sim_data = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (t.port <= 0 || t.ca_file.empty()) {
        std::cerr << "usage: bench_sign_sequence --port N --ca FILE [--host NAME] "
                     "[--email ADDRESS] [--sim-data DIR] [benchmark flags]\n";
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    service::ServiceSettings settings = service::ServiceSettings::current();
    settings.service_host = t.host;
    settings.service_port = t.port;
    settings.ca_file = t.ca_file;
    service::ServiceSettings::set_current(settings);
    if (t.sim_data.empty())
        t.sim_data = std::filesystem::path(t.ca_file).parent_path().string();

    const char* name = "Sign sequence: four exchanges on a new worker thread";
    try {
        check_same_requests(t);
    } catch (const std::exception& e) {
        std::cerr << "request check failed: " << e.what() << "\n";
        std::printf("BENCH|%s|failed|failed|-|<= 1.10x|not met\n", name);
        return 1;
    } catch (const char* text) {
        std::cerr << "request check failed: " << text << "\n";
        std::printf("BENCH|%s|failed|failed|-|<= 1.10x|not met\n", name);
        return 1;
    }

    // Medians of interleaved repetitions unless the command line says otherwise.
    std::vector<std::string> defaults{"--benchmark_repetitions=60",
                                      "--benchmark_enable_random_interleaving=true"};
    std::vector<char*> args =
        bench::with_default_flags(static_cast<int>(rest.size()), rest.data(), defaults);
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());
    std::printf("machine: %s\n", bench::machine_load().c_str());
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("machine: %s\n", bench::machine_load().c_str());

    const std::optional<double> ours = reporter.median_seconds("sign_sequence");
    const std::optional<double> floor = reporter.median_seconds("floor_same_requests");
    int status = 0;
    if (ours && floor) {
        const double ratio = *ours / *floor;
        bench::print_row(name, bench::with_unit(*ours * 1e3, "ms"),
                         bench::with_unit(*floor * 1e3, "ms"), ratio, "<= 1.10x", ratio <= kTarget);
        status = ratio <= kTarget ? 0 : 1;
    } else {
        std::printf("BENCH|%s|failed|%s|-|<= 1.10x|not met\n", name, floor ? "" : "failed");
        status = 1;
    }
    curl_global_cleanup();
    return status;
}
