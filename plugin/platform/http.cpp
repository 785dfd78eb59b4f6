#include "platform/http.h"

#include "platform/backend.h"
#include "platform/boundary.h"
#include "platform/log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <exception>
#include <mutex>
#include <sys/socket.h>
#include <vector>

namespace platform {
namespace {

std::atomic<int> g_refused_on_ui_thread{0};

// The one place where transport failures become the layer's failure kind. The
// text names the stage that failed, so a log says more than "it did not work",
// but it is never shown to users.
HttpError http_failure(CURLcode code, const char* detail, std::string_view where = {}) {
    const char* stage = "transfer failed";
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        stage = "host not found";
        break;
    case CURLE_COULDNT_CONNECT:
        stage = "connection refused";
        break;
    case CURLE_OPERATION_TIMEDOUT:
        stage = "timed out";
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        stage = "TLS failed";
        break;
    case CURLE_SEND_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
        stage = "sending failed";
        break;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
        stage = "receiving failed";
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // A scheme the layer does not speak, or an answer without a status line.
        stage = "protocol not spoken";
        break;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
        stage = "transport set-up failed";
        break;
    default:
        break;
    }
    std::string text = std::string("HTTP: ") + stage;
    if (!where.empty())
        text.append(" with ").append(where);
    text.append(" (").append(curl_easy_strerror(code)).append(")");
    if (detail && *detail)
        text.append(": ").append(detail);
    // One line for a log, whatever the library put in its description.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return HttpError(static_cast<int>(code), text);
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            throw http_failure(code, "global initialisation");
    });
}

// The process-wide cache of TLS sessions and resolved names. Made on first use and
// kept for the life of the process: transfers on other threads may still hold it
// while the module's statics would be torn down. Connections are not shared
// between threads (libcurl does not support that); each thread keeps its own.
struct SharedCache {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* userp) noexcept {
    auto* cache = static_cast<SharedCache*>(userp);
    if (data < 0 || data >= CURL_LOCK_DATA_LAST)
        return;
    // A mutex that cannot be locked leaves nothing sound to do but go on.
    guarded("shared cache lock", [&] { cache->locks[static_cast<std::size_t>(data)].lock(); });
}

void unlock_shared(CURL*, curl_lock_data data, void* userp) noexcept {
    auto* cache = static_cast<SharedCache*>(userp);
    if (data < 0 || data >= CURL_LOCK_DATA_LAST)
        return;
    cache->locks[static_cast<std::size_t>(data)].unlock();
}

CURLSH* shared_cache() {
    static SharedCache* cache = [] {
        auto* c = new SharedCache;
        c->handle = curl_share_init();
        if (c->handle) {
            curl_share_setopt(c->handle, CURLSHOPT_LOCKFUNC, lock_shared);
            curl_share_setopt(c->handle, CURLSHOPT_UNLOCKFUNC, unlock_shared);
            curl_share_setopt(c->handle, CURLSHOPT_USERDATA, c);
            curl_share_setopt(c->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(c->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
        return c;
    }();
    return cache->handle;
}

// Each thread runs its transfers through its own multi handle, whose connection
// cache keeps the thread's connections open between exchanges. It goes when
// the thread ends.
class ThreadTransfers {
  public:
    ThreadTransfers() : m_multi(curl_multi_init()) {}
    ~ThreadTransfers() {
        if (m_multi)
            curl_multi_cleanup(m_multi);
    }
    ThreadTransfers(const ThreadTransfers&) = delete;
    ThreadTransfers& operator=(const ThreadTransfers&) = delete;
    CURLM* multi() const { return m_multi; }

  private:
    CURLM* m_multi;
};

CURLM* thread_multi() {
    thread_local ThreadTransfers transfers;
    return transfers.multi();
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

long milliseconds_for_curl(std::chrono::milliseconds ms) {
    return static_cast<long>(std::clamp<long long>(ms.count(), 1, 0x7fffffff));
}

// "host:port" of a URL, for messages.
std::string host_and_port(const std::string& url) {
    std::string where = "(unknown host)";
    CURLU* parsed = curl_url();
    if (!parsed)
        return where;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            where = std::string(host) + ":" + port;
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return where;
}

using Clock = std::chrono::steady_clock;

} // namespace

// The one holder of a transfer: the easy handle, its header list and form, the
// body being sent, the answer being kept, and the run of the transfer with its
// stall and cancellation checks. Every exchange of this layer goes through it.
struct HttpRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* form = nullptr;
    std::vector<std::string> header_names;
    std::vector<BodyPart> body;
    std::size_t piece = 0;
    std::uint64_t offset = 0;
    // What a body source threw, or the layer's own failure of a source that
    // ended early; waits like sink_failure.
    std::exception_ptr body_failure;
    std::string answer;
    std::size_t max_answer = kMaxAnswerBytes;
    bool stopped_on_purpose = false;
    // A streamed answer goes here instead of into `answer`; what the sink threw
    // waits here until the transfer has been taken off the multi handle.
    AnswerSink* sink = nullptr;
    bool sink_began = false;
    std::exception_ptr sink_failure;
    std::string where; // host:port, for messages
    // Stall watch: the moment a byte last went out or came in.
    std::chrono::milliseconds stall_timeout{0}; // zero: no stall watch
    Clock::time_point last_activity{};
    bool connected = false;
    const std::atomic<bool>* cancel = nullptr;
    UploadObserver* upload_observer = nullptr;
    bool send_buffer_bounded = false;
    char error[CURL_ERROR_SIZE] = {};

    explicit Transfer(std::string where_) : where(std::move(where_)) {
        global_init();
        easy = curl_easy_init();
        if (!easy)
            throw http_failure(CURLE_FAILED_INIT, "easy handle", where);
        CURL* e = easy;
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for time-outs
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (CURLSH* share = shared_cache())
            curl_easy_setopt(e, CURLOPT_SHARE, share);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write_answer);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::read_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    }

    ~Transfer() {
        if (headers)
            curl_slist_free_all(headers);
        if (easy)
            curl_easy_cleanup(easy);
        if (form)
            curl_mime_free(form);
    }

    void set_limits(std::chrono::milliseconds connect, std::chrono::milliseconds total,
                    std::chrono::milliseconds stall) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds_for_curl(connect));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds_for_curl(total));
        stall_timeout = stall;
    }

    void set_answer_limit(std::size_t limit) {
        max_answer = limit;
        answer.reserve(limit);
    }

    bool has_header(std::string_view name) const {
        return std::any_of(header_names.begin(), header_names.end(),
                           [&](const std::string& n) { return same_name(n, name); });
    }

    void append_header(std::string_view name, std::string_view line) {
        curl_slist* grown = curl_slist_append(headers, std::string(line).c_str());
        if (!grown)
            throw http_failure(CURLE_OUT_OF_MEMORY, "header list", where);
        headers = grown;
        header_names.emplace_back(name);
    }

    void note_activity() { last_activity = Clock::now(); }

    // The body pieces belong to the caller and die once its call returns.
    struct BodyLoan {
        Transfer& t;
        ~BodyLoan() { t.body.clear(); }
    };

    // Lets libcurl itself look at the cancel flag while it works, at least once
    // a second even when nothing arrives, so a transfer busy handing data to a
    // slow sink also stops promptly.
    void watch_cancel(const std::atomic<bool>* flag, UploadObserver* observer = nullptr) {
        cancel = flag;
        upload_observer = observer;
        if (!flag && !observer)
            return;
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::check_cancel);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    bool cancel_raised() const { return cancel && cancel->load(); }

    // perform() for the exchanges that report a cancellation as a failure.
    void perform_or_throw() {
        if (perform() == StreamEnd::cancelled)
            throw http_failure(CURLE_ABORTED_BY_CALLBACK, "abandoned", where);
    }

    // Runs the transfer on this thread's multi handle, so the connection stays in
    // the thread's cache for its next exchange. Besides libcurl's own connect
    // and overall limits, it gives up when nothing moved for the stall limit
    // once connected, or when cancelled. Throws HttpError, or what a sink threw.
    StreamEnd perform() {
        if (is_installed_ui_thread()) {
            // A wait on the network here would freeze the whole host.
            ++g_refused_on_ui_thread;
            log_line("an exchange with " + std::string(where) +
                     " was started on the UI thread and refused");
            throw http_failure(CURLE_FAILED_INIT, "started on the UI thread", where);
        }
        CURLM* multi = thread_multi();
        if (!multi)
            throw http_failure(CURLE_FAILED_INIT, "multi handle", where);
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            throw http_failure(CURLE_FAILED_INIT, "multi handle", where);
        CURLcode result = CURLE_OK;
        const char* own_detail = nullptr;
        std::string stall_text;
        for (bool done = false; !done;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                own_detail = "multi handle";
                break;
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done)
                break;
            const Clock::time_point now = Clock::now();
            if (cancel_raised()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                own_detail = "abandoned";
                break;
            }
            long wait_ms = cancel ? 100 : 1000;
            if (stall_timeout.count() > 0) {
                if (!connected && is_connected()) {
                    connected = true;
                    if (last_activity == Clock::time_point{})
                        last_activity = now;
                }
                if (connected) {
                    const auto silent = now - last_activity;
                    if (silent >= stall_timeout) {
                        result = CURLE_OPERATION_TIMEDOUT;
                        stall_text =
                            "nothing moved for " + std::to_string(stall_timeout.count()) + " ms";
                        own_detail = stall_text.c_str();
                        break;
                    }
                    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                             stall_timeout - silent)
                                             .count() +
                                         1;
                    wait_ms = std::min<long>(wait_ms, static_cast<long>(left_ms));
                } else {
                    // Connecting is watched by libcurl; look again soon so the
                    // stall watch starts from the moment the connection stands.
                    wait_ms = std::min<long>(wait_ms, 20);
                }
            }
            // libcurl shortens the wait to its own next deadline.
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
        }
        curl_multi_remove_handle(multi, easy);
        if (body_failure)
            std::rethrow_exception(body_failure);
        if (sink_failure)
            std::rethrow_exception(sink_failure);
        if (result == CURLE_WRITE_ERROR && stopped_on_purpose)
            return StreamEnd::completed;
        if (result == CURLE_ABORTED_BY_CALLBACK && cancel_raised())
            return StreamEnd::cancelled;
        if (result != CURLE_OK)
            throw http_failure(result, own_detail ? own_detail : error, where);
        return StreamEnd::completed;
    }

    bool is_connected() const {
        curl_off_t pretransfer = 0;
        return curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK &&
               pretransfer > 0;
    }

    int status() const {
        long status = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0)
            return 0;
        return static_cast<int>(status);
    }

    // libcurl callbacks, which must not throw. Texts are copied; a source is
    // asked to write into libcurl's buffer itself, and what it throws waits in
    // body_failure while the transfer is abandoned.
    static std::size_t read_body(char* buffer, std::size_t size, std::size_t count,
                                 void* userp) noexcept {
        auto* t = static_cast<Transfer*>(userp);
        std::size_t room = size * count;
        std::size_t written = 0;
        try {
            while (written < room && t->piece < t->body.size()) {
                const BodyPart& p = t->body[t->piece];
                const std::uint64_t left = p.size() - t->offset;
                const auto want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(room - written, left));
                std::size_t n = want;
                if (p.source) {
                    n = want == 0 ? 0 : p.source->read(buffer + written, want);
                    if (n == 0 && want > 0)
                        throw http_failure(CURLE_READ_ERROR, "the body ended before its length",
                                           t->where);
                    n = std::min(n, want);
                } else {
                    std::memcpy(buffer + written, p.text.data() + t->offset, n);
                }
                written += n;
                t->offset += n;
                if (t->offset == p.size()) {
                    ++t->piece;
                    t->offset = 0;
                }
            }
        } catch (...) {
            t->body_failure = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
        if (written > 0)
            t->note_activity();
        return written;
    }

    static std::size_t read_header(char*, std::size_t size, std::size_t count,
                                   void* userp) noexcept {
        static_cast<Transfer*>(userp)->note_activity();
        return size * count;
    }

    // A watched upload's progress is what the system has taken from it; its
    // send buffer may grow to megabytes, which on a slow line would show the
    // upload done long before it is. A bounded buffer keeps the progress (and
    // the time left) true to what went out. The system doubles the value asked
    // for; 512 KiB still fills a 40 Mbit/s line with 100 ms round trips. Set
    // once the connection stands (it may be one kept from an earlier exchange).
    static constexpr int kWatchedSendBuffer = 1 << 18;
    void bound_send_buffer() noexcept {
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
            socket == CURL_SOCKET_BAD)
            return;
        send_buffer_bounded = true;
        const int size = kWatchedSendBuffer;
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }

    // libcurl's progress callback: tells the upload's observer, then looks at
    // the cancel flag.
    static int check_cancel(void* userp, curl_off_t, curl_off_t, curl_off_t upload_total,
                            curl_off_t uploaded) noexcept {
        auto* t = static_cast<Transfer*>(userp);
        if (t->upload_observer && !t->send_buffer_bounded)
            t->bound_send_buffer();
        if (t->upload_observer && upload_total > 0)
            t->upload_observer->uploaded(static_cast<std::uint64_t>(uploaded),
                                         static_cast<std::uint64_t>(upload_total));
        return t->cancel_raised() ? 1 : 0;
    }

    // Hands a piece of a streamed answer to its sink, the status first. What
    // the sink throws is kept and stops the transfer.
    std::size_t stream_answer(const char* data, std::size_t n) noexcept {
        try {
            if (!sink_began) {
                sink_began = true;
                sink->begin(status());
            }
            sink->write(std::string_view(data, n));
            return n;
        } catch (...) {
            sink_failure = std::current_exception();
            return 0;
        }
    }

    static std::size_t write_answer(char* data, std::size_t size, std::size_t count,
                                    void* userp) noexcept {
        auto* t = static_cast<Transfer*>(userp);
        t->note_activity();
        std::size_t n = size * count;
        if (t->sink)
            return t->stream_answer(data, n);
        std::size_t room = t->max_answer - t->answer.size();
        if (n <= room) {
            t->answer.append(data, n); // capacity reserved up front: no allocation here
            return n;
        }
        // Everything after the first max_answer bytes is never looked at, so there
        // is no reason to keep receiving it.
        t->answer.append(data, room);
        t->stopped_on_purpose = true;
        return 0;
    }
};

int exchanges_refused_on_ui_thread() {
    return g_refused_on_ui_thread.load();
}

HttpSession::HttpSession(HttpSessionOptions options) : m_options(std::move(options)) {
    global_init();
}

HttpSession::~HttpSession() = default;

std::unique_ptr<HttpConnection> HttpSession::connect(std::string host, int port) {
    return std::make_unique<HttpConnection>(m_options, std::move(host), port);
}

HttpConnection::HttpConnection(HttpSessionOptions options, std::string host, int port)
    : m_options(std::move(options)), m_host(std::move(host)), m_port(port) {}

HttpConnection::~HttpConnection() = default;

std::unique_ptr<HttpRequest> HttpConnection::open_post_request(std::string path) {
    return std::make_unique<HttpRequest>(m_options, m_host, m_port, path);
}

HttpRequest::HttpRequest(const HttpSessionOptions& options, const std::string& host, int port,
                         const std::string& path)
    : m_transfer(std::make_unique<Transfer>(host + ":" + std::to_string(port))) {
    Transfer& t = *m_transfer;
    t.max_answer = kMaxAnswerBytes; // room is reserved once it is known the answer is kept
    t.set_limits(options.connect_timeout, options.total_timeout, options.stall_timeout);
    const std::string url = "https://" + host + ":" + std::to_string(port) + "/" + path;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    if (!options.ca_file.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::read_body);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::add_request_headers(std::string_view block) {
    if (!m_transfer)
        return;
    while (!block.empty()) {
        std::size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue; // not a header line
        std::string_view name = trim(line.substr(0, colon));
        if (name.empty() || m_transfer->has_header(name))
            continue;
        m_transfer->append_header(name, line);
        m_header_text.append(line).append("\r\n");
    }
}

namespace {

std::vector<BodyPart> parts_of(std::span<const std::string_view> texts) {
    return {texts.begin(), texts.end()};
}

} // namespace

void HttpRequest::send(std::span<const std::string_view> body, UploadObserver* observer,
                       const std::atomic<bool>* cancel) {
    const std::vector<BodyPart> parts = parts_of(body);
    send_parts(parts, observer, cancel);
}

StreamEnd HttpRequest::send_streamed(std::span<const std::string_view> body, AnswerSink& sink,
                                     const std::atomic<bool>* cancel) {
    const std::vector<BodyPart> parts = parts_of(body);
    return send_parts_streamed(parts, sink, cancel);
}

void HttpRequest::send_parts(std::span<const BodyPart> body, UploadObserver* observer,
                             const std::atomic<bool>* cancel) {
    if (m_transfer && !m_sent) {
        m_transfer->set_answer_limit(kMaxAnswerBytes);
        m_transfer->watch_cancel(cancel, observer);
    }
    transmit(body);
    Transfer::BodyLoan loan{*m_transfer};
    m_transfer->perform_or_throw();
}

StreamEnd HttpRequest::send_parts_streamed(std::span<const BodyPart> body, AnswerSink& sink,
                                           const std::atomic<bool>* cancel) {
    if (m_transfer && !m_sent) {
        m_transfer->sink = &sink;
        m_transfer->watch_cancel(cancel);
    }
    transmit(body);
    Transfer& t = *m_transfer;
    const StreamEnd end = [&] {
        Transfer::BodyLoan loan{t};
        return t.perform();
    }();
    // An answer without a body has not told the sink its status yet.
    if (end == StreamEnd::completed && !t.sink_began) {
        t.sink_began = true;
        sink.begin(t.status());
    }
    return end;
}

void HttpRequest::transmit(std::span<const BodyPart> body) {
    if (!m_transfer || m_sent)
        throw http_failure(CURLE_FAILED_INIT, "request already sent or closed",
                           m_transfer ? m_transfer->where : std::string_view());
    m_sent = true;
    Transfer& t = *m_transfer;
    // What the transport would add of its own accord is switched off unless the
    // caller named it: no "Accept", no "Expect: 100-continue" round trip. The
    // connection is asked to stay open so the next exchange can reuse it.
    if (!t.has_header("Accept"))
        t.append_header("Accept", "Accept:");
    if (!t.has_header("Expect"))
        t.append_header("Expect", "Expect:");
    if (!t.has_header("Connection"))
        t.append_header("Connection", "Connection: Keep-Alive");
    curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headers);

    curl_off_t total = 0;
    for (const BodyPart& piece : body)
        total += static_cast<curl_off_t>(piece.size());
    t.body.assign(body.begin(), body.end());
    t.piece = 0;
    t.offset = 0;
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, total);
}

int HttpRequest::query_status_code() const {
    if (!m_transfer || !m_sent)
        return 200;
    const int status = m_transfer->status();
    return status > 0 ? status : 200;
}

std::size_t HttpRequest::read(char* buffer, std::size_t capacity) {
    if (!buffer || capacity == 0)
        return 0;
    std::size_t n = 0;
    if (m_transfer && !m_answer_read) {
        n = std::min({m_transfer->answer.size(), kMaxAnswerBytes, capacity - 1});
        std::memcpy(buffer, m_transfer->answer.data(), n);
        m_answer_read = true;
    }
    buffer[n] = '\0';
    return n;
}

void HttpRequest::close() {
    m_transfer.reset();
}

namespace {

std::unique_ptr<HttpRequest::Transfer> plain_transfer(const std::string& url,
                                                      const HttpPlainOptions& options) {
    auto t = std::make_unique<HttpRequest::Transfer>(host_and_port(url));
    t->set_answer_limit(options.max_answer_bytes);
    t->set_limits(options.connect_timeout, options.total_timeout, std::chrono::milliseconds(0));
    t->watch_cancel(options.cancel);
    curl_easy_setopt(t->easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t->easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Reports are minutes apart: an idle connection to their server is not kept.
    curl_easy_setopt(t->easy, CURLOPT_FORBID_REUSE, 1L);
    return t;
}

HttpAnswer answer_of(const HttpRequest::Transfer& t) {
    return {t.status(), t.answer};
}

} // namespace

HttpAnswer http_get(const std::string& url, const HttpPlainOptions& options) {
    auto t = plain_transfer(url, options);
    curl_easy_setopt(t->easy, CURLOPT_HTTPGET, 1L);
    t->perform_or_throw();
    return answer_of(*t);
}

HttpAnswer http_post_form(const std::string& url, std::string_view name, std::string_view value,
                          const HttpPlainOptions& options) {
    auto t = plain_transfer(url, options);
    // An empty "Expect:" stops libcurl from waiting for "100 Continue" first.
    t->append_header("Expect", "Expect:");
    curl_easy_setopt(t->easy, CURLOPT_HTTPHEADER, t->headers);
    t->form = curl_mime_init(t->easy);
    curl_mimepart* part = t->form ? curl_mime_addpart(t->form) : nullptr;
    if (!part)
        throw http_failure(CURLE_OUT_OF_MEMORY, "form", t->where);
    const std::string field_name(name);
    curl_mime_name(part, field_name.c_str());
    curl_mime_data(part, value.data(), value.size()); // copied into the form
    curl_easy_setopt(t->easy, CURLOPT_MIMEPOST, t->form);
    t->perform_or_throw();
    return answer_of(*t);
}

} // namespace platform
