/*
 * Spawns the service's executable as a child process and drives it over HTTP. Construction makes a
 * temporary folder, starts the child with pipes on its stdin and stdout, and takes the ports, the
 * CA file and the control secret from its READY line; the request methods rely on those values.
 * Control calls are ordinary HTTPS requests with the secret added as a header. m_pid and
 * m_stdin_fd hold -1 when there is nothing left to signal or close, which lets stop() follow
 * end(). run_sim_to_end works without an object and collects the output and wait status of one
 * run.
 */
#include "sim_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child this
// program's environment.
extern char** environ;

namespace qv_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string sim_binary() {
    // The environment variable wins over the path compiled in; set but empty, it counts as unset.
    if (const char* p = std::getenv("QV_SIM_BINARY"); p && *p)
        return p;
    return QV_SIM_BINARY_PATH;
}

std::string make_temp_dir() {
    std::string base = fs::temp_directory_path() / "qv-sim-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy of the
    // template.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error(std::string("cannot make a temporary folder: ") +
                                 std::strerror(errno));
    return buf.data();
}

// A failed exchange keeps status 0 and fills only the error text, so a caller's test for status
// 200 covers transport failures and HTTP errors alike.
HttpResult from_result(const httplib::Result& r) {
    HttpResult out;
    if (!r) {
        out.error = httplib::to_string(r.error());
        return out;
    }
    out.status = r->status;
    out.body = r->body;
    // Repeated headers are all kept. Lookups in this multimap are case-sensitive, unlike those in
    // httplib's own header map.
    for (const auto& [k, v] : r->headers)
        out.headers.emplace(k, v);
    return out;
}

} // namespace

std::string wsdl_dir() {
    if (const char* p = std::getenv("QV_SHARED_DIR"); p && *p)
        return std::string(p) + "/service";
    return std::string(QV_SHARED_DIR_PATH) + "/service";
}

SimProcess::SimProcess() : SimProcess(Options{}) {}

SimProcess::SimProcess(Options options) {
    m_data_dir = make_temp_dir();
    // The destructor does not run for an object whose constructor throws, so a failed start has to
    // end the child and remove the folder here.
    try {
        start(options);
    } catch (...) {
        stop();
        throw;
    }
}

SimProcess::~SimProcess() {
    stop();
}

SimProcess& SimProcess::shared() {
    // Built on the first call and destroyed at normal program exit. If construction throws, the
    // next call tries again.
    static SimProcess instance;
    return instance;
}

void SimProcess::start(const Options& options) {
    // The service drops connections on purpose (fault injection); writing to
    // such a connection must fail the write, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // Port 0 leaves the choice of each port to the system; the numbers in use come back in the
    // READY line. The stdin option ties the child's life to the pipe whose write end is kept in
    // m_stdin_fd.
    std::vector<std::string> args = {
        sim_binary(), "--data",        m_data_dir, "--https-port",       "0", "--return-port",
        "0",          "--report-port", "0",        "--exit-on-stdin-eof"};
    // Default options hold a null JSON value, so no settings file is written for them.
    if (options.settings.is_object()) {
        std::string path = m_data_dir + "/sim-settings.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the child starts.
        std::ofstream(path) << options.settings.dump();
        args.push_back("--settings");
        args.push_back(path);
    }
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());

    int in_pipe[2], out_pipe[2];
    // O_CLOEXEC keeps these descriptors out of other children. A stray copy of the stdin write end
    // would hold the pipe open and the service would never see end of file. The dup2 actions below
    // give the child copies without that flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes for the local service");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must stay unchanged until the spawn is
    // done.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    m_stdin_fd = in_pipe[1];
    // posix_spawn returns the error number instead of setting errno. After a failure the pid's
    // value is unspecified, so it is reset to keep stop() from signalling an unrelated process.
    if (rc != 0) {
        m_pid = -1;
        ::close(out_pipe[0]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }

    // Wait for the READY line, at most 20 seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::string line;
    // The line may arrive in several pieces, so chunks are added until a newline shows up. The
    // time left is worked out anew on each pass, which keeps the 20 seconds a limit for the whole
    // wait and not for each read.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::close(out_pipe[0]);
            throw std::runtime_error(
                "the local service did not report READY within 20 s (output: \"" + line + "\")");
        }
        pollfd p{out_pipe[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[512];
        ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
        // End of file means the child's stdout is closed, normally because it exited. Its stderr
        // is not redirected, so its own messages have already appeared in the test output.
        if (n <= 0) {
            ::close(out_pipe[0]);
            throw std::runtime_error("the local service ended before it was ready (output: \"" +
                                     line + "\"); see its messages above");
        }
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out_pipe[0]);
    line = line.substr(0, line.find('\n'));
    if (line.rfind("READY ", 0) != 0)
        throw std::runtime_error("unexpected first line from the local service: " + line);
    // Skips the six characters of "READY ". With exceptions turned off, bad JSON yields a
    // discarded value, which fails the object check below.
    auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
    if (!j.is_object())
        throw std::runtime_error("the READY line holds no JSON object: " + line);
    m_https_port = j.value("https_port", 0);
    m_return_port = j.value("return_port", 0);
    m_report_port = j.value("report_port", 0);
    m_ca_file = j.value("ca_file", std::string());
    const std::string secret_file = j.value("control_secret_file", std::string());
    std::ifstream secret(secret_file, std::ios::binary);
    // Reads the first line without its newline. A missing or unreadable file leaves the string
    // empty and is caught by the next check.
    std::getline(secret, m_control_secret);
    if (m_control_secret.empty())
        throw std::runtime_error("the local service named no readable control secret: " + line);
}

std::multimap<std::string, std::string> SimProcess::control_headers() const {
    return {{"X-Sim-Control-Secret", m_control_secret}};
}

int SimProcess::end(Ending how) {
    int status = -1;
    // With no child left, because it was ended before, the result is -1 and not a real wait
    // status.
    if (m_pid <= 0)
        return status;
    if (how == Ending::stdin_closed) {
        ::close(m_stdin_fd);
        // Marks the descriptor as closed so that stop() does not close the same number again,
        // which might by then belong to another file.
        m_stdin_fd = -1;
    } else {
        ::kill(m_pid, how == Ending::sigterm ? SIGTERM : SIGINT);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Once reaped, the pid can be reused by the system; forgetting it keeps stop() from
            // signalling a stranger.
            m_pid = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
}

// Runs from the destructor and after a failed start, so each part checks whether it has anything
// to do. It closes stdin, sends SIGTERM and polls for up to 10 seconds before SIGKILL.
void SimProcess::stop() {
    if (m_stdin_fd >= 0) {
        ::close(m_stdin_fd);
        m_stdin_fd = -1;
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        bool ended = false;
        while (Clock::now() < deadline) {
            int status = 0;
            pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            // ECHILD means there is no such child to wait for, for instance because it was reaped
            // elsewhere; waiting longer would be pointless.
            if (r == m_pid || (r < 0 && errno == ECHILD)) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    // Setting QV_KEEP_SIM_DATA to any value, even an empty one, keeps the folder for inspection.
    if (!m_data_dir.empty() && !std::getenv("QV_KEEP_SIM_DATA")) {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor and while another exception is being handled.
        fs::remove_all(m_data_dir, ec);
    }
}

HttpResult SimProcess::https_get(const std::string& path,
                                 const std::multimap<std::string, std::string>& headers) const {
    // The host name must match the certificate, since verification is on. Each request uses a new
    // client, so no connection carries over from one to the next.
    httplib::SSLClient cli("localhost", m_https_port);
    cli.set_ca_cert_path(m_ca_file.c_str());
    cli.enable_server_certificate_verification(true);
    cli.set_read_timeout(std::chrono::seconds(60));
    httplib::Headers h(headers.begin(), headers.end());
    return from_result(cli.Get(path.c_str(), h));
}

HttpResult SimProcess::https_post(const std::string& path, const std::string& body,
                                  const std::string& content_type,
                                  const std::multimap<std::string, std::string>& headers) const {
    httplib::SSLClient cli("localhost", m_https_port);
    cli.set_ca_cert_path(m_ca_file.c_str());
    cli.enable_server_certificate_verification(true);
    cli.set_read_timeout(std::chrono::seconds(60));
    cli.set_write_timeout(std::chrono::seconds(60));
    httplib::Headers h(headers.begin(), headers.end());
    return from_result(cli.Post(path.c_str(), h, body, content_type.c_str()));
}

HttpResult SimProcess::post_soap(const std::string& path, const std::string& soap_action,
                                 const std::string& body,
                                 const std::multimap<std::string, std::string>& extra) const {
    std::multimap<std::string, std::string> headers = extra;
    // Added to a copy of the caller's headers. A SOAPAction already in extra is not replaced; both
    // would be sent.
    headers.emplace("SOAPAction", soap_action);
    return https_post(path, body, "text/xml; charset=utf-8", headers);
}

HttpResult SimProcess::http_get(int port, const std::string& path_and_query) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(std::chrono::seconds(30));
    return from_result(cli.Get(path_and_query.c_str()));
}

void SimProcess::arm_fault(const std::string& kind, int count, const std::string& operation,
                           int delay_ms) {
    nlohmann::json j = {{"kind", kind}, {"count", count}, {"delay_ms", delay_ms}};
    // The key is left out for an empty operation, which stands for any operation.
    if (!operation.empty())
        j["operation"] = operation;
    HttpResult r = https_post("/_sim/faults", j.dump(), "application/json", control_headers());
    if (r.status != 200)
        throw std::runtime_error("the local service refused the fault " + kind + ": " + r.body +
                                 r.error);
}

void SimProcess::reset_faults() {
    HttpResult r = https_post("/_sim/reset", "{}", "application/json", control_headers());
    if (r.status != 200)
        throw std::runtime_error("the local service refused to reset its faults" + r.error);
}

std::vector<nlohmann::json> SimProcess::request_log() const {
    HttpResult r = https_get("/_sim/log", control_headers());
    if (r.status != 200)
        throw std::runtime_error("cannot read the local service's request log" + r.error);
    std::vector<nlohmann::json> lines;
    std::istringstream in(r.body);
    // The log is one JSON object per line. Blank lines are skipped, and a malformed line throws
    // the parser's exception.
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(nlohmann::json::parse(line));
    return lines;
}

std::optional<std::string> SimProcess::last_body(const std::string& operation) const {
    HttpResult r = https_get("/_sim/last_body?operation=" + operation, control_headers());
    // Any status but 200 gives nullopt, including 0 for a failed connection, so the result alone
    // does not tell these cases apart.
    if (r.status != 200)
        return std::nullopt;
    return r.body;
}

nlohmann::json SimProcess::usage_reports() const {
    HttpResult r = https_get("/_sim/usage_reports", control_headers());
    if (r.status != 200)
        throw std::runtime_error("cannot read the usage reports" + r.error);
    return nlohmann::json::parse(r.body);
}

bool SimProcess::activate_pending(const std::string& email) const {
    for (const auto& entry : fs::directory_iterator(m_data_dir + "/mailbox")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string mail = s.str();
        if (mail.find("To: " + email + "\r\n") != 0)
            continue;
        const std::string marker = "/activate?code=";
        auto at = mail.find(marker);
        if (at == std::string::npos)
            continue;
        // The code ends at the first character that is not a lowercase hex digit: from
        // "/activate?code=12ab" followed by a line break, the path is "/activate?code=12ab". If
        // the mail ends with the code, npos makes substr take the rest.
        auto end = mail.find_first_not_of("0123456789abcdef", at + marker.size());
        std::string path = mail.substr(at, end == std::string::npos ? end : end - at);
        // A refused link does not end the search, as a later file may hold another mail to the
        // same address.
        if (http_get(m_return_port, path).status == 200)
            return true;
    }
    return false;
}

service::ServiceSettings SimProcess::settings_for_client() const {
    // Fields not set here keep their defaults. The ports come from the READY line, so the result
    // fits this instance only.
    service::ServiceSettings s;
    s.service_host = "localhost";
    s.service_port = m_https_port;
    s.ca_file = m_ca_file;
    s.return_page_base_url = "http://127.0.0.1:" + std::to_string(m_return_port) + "/DocuSign/";
    s.why_sign_up_host = "127.0.0.1:" + std::to_string(m_return_port);
    s.usage_report_url =
        "http://127.0.0.1:" + std::to_string(m_report_port) + "/desktop/reader/docusign.php";
    return s;
}

SimRun run_sim_to_end(const std::vector<std::string>& args, std::chrono::seconds limit) {
    const std::string data = make_temp_dir();
    std::vector<std::string> all{sim_binary(), "--data", data};
    all.insert(all.end(), args.begin(), args.end());
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes for the local service");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading /dev/null gives end of file at once, so the child cannot wait for input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write ends are closed next; while they stayed open, the reads below would never
    // reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    SimRun run;
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + all[0] + ": " + std::strerror(rc));
    }
    const auto deadline = Clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* into[2] = {&run.output, &run.errors};
    int open = 2;
    // Both pipes are drained together, since a child blocked on a full stderr pipe would never
    // finish its stdout. The loop ends when both are closed or the limit has passed.
    while (open > 0 && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // At least 1 ms: zero would spin, and a negative timeout would make poll wait without
        // limit.
        if (::poll(fds, 2, static_cast<int>(std::max<long>(left.count(), 1))) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can be reported without POLLIN, and it takes a read to see the end of
            // file. Entries set to -1 are ignored by poll.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[512];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    if (::waitpid(pid, &run.status, WNOHANG) != pid) {
        // Still running past the limit (a start that should have failed did not).
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.status, 0);
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    return run;
}

} // namespace qv_test
