#include "platform/http.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// The one place where transport failures become the layer's failure kind. The
// text names the stage that failed, so a log says more than "it did not work",
// but it is never shown to users.
HttpError http_failure(CURLcode code, const char* detail) {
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
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
        stage = "transport set-up failed";
        break;
    default:
        break;
    }
    std::string text = std::string("HTTP: ") + stage + " (" + curl_easy_strerror(code) + ")";
    if (detail && *detail)
        text += ": " + std::string(detail);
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

// The process-wide cache of connections, TLS sessions and resolved names. Made on
// first use and kept for the life of the process: transfers on other threads may
// still hold it while the module's statics would be torn down.
struct SharedCache {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* userp) noexcept {
    auto* cache = static_cast<SharedCache*>(userp);
    if (data < 0 || data >= CURL_LOCK_DATA_LAST)
        return;
    try {
        cache->locks[static_cast<std::size_t>(data)].lock();
    } catch (...) {
        // A mutex that cannot be locked leaves nothing sound to do but go on.
    }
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
            curl_share_setopt(c->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        }
        return c;
    }();
    return cache->handle;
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

long seconds_at_least_one(std::chrono::milliseconds ms) {
    auto s = (ms.count() + 999) / 1000;
    return static_cast<long>(std::max<long long>(1, s));
}

} // namespace

struct HttpRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::vector<std::string> header_names;
    std::span<const std::string_view> body;
    std::size_t piece = 0;
    std::size_t offset = 0;
    std::string answer;
    bool stopped_on_purpose = false;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (headers)
            curl_slist_free_all(headers);
        if (easy)
            curl_easy_cleanup(easy);
    }

    bool has_header(std::string_view name) const {
        return std::any_of(header_names.begin(), header_names.end(),
                           [&](const std::string& n) { return same_name(n, name); });
    }

    void append_header(std::string_view name, std::string_view line) {
        curl_slist* grown = curl_slist_append(headers, std::string(line).c_str());
        if (!grown)
            throw http_failure(CURLE_OUT_OF_MEMORY, "header list");
        headers = grown;
        header_names.emplace_back(name);
    }

    // libcurl callbacks: plain copies that cannot throw.
    static std::size_t read_body(char* buffer, std::size_t size, std::size_t count,
                                 void* userp) noexcept {
        auto* t = static_cast<Transfer*>(userp);
        std::size_t room = size * count;
        std::size_t written = 0;
        while (written < room && t->piece < t->body.size()) {
            std::string_view p = t->body[t->piece];
            std::size_t n = std::min(room - written, p.size() - t->offset);
            std::memcpy(buffer + written, p.data() + t->offset, n);
            written += n;
            t->offset += n;
            if (t->offset == p.size()) {
                ++t->piece;
                t->offset = 0;
            }
        }
        return written;
    }

    static std::size_t write_answer(char* data, std::size_t size, std::size_t count,
                                    void* userp) noexcept {
        auto* t = static_cast<Transfer*>(userp);
        std::size_t n = size * count;
        std::size_t room = kMaxAnswerBytes - t->answer.size();
        if (n <= room) {
            t->answer.append(data, n); // capacity reserved up front: no allocation here
            return n;
        }
        // Everything after the first kMaxAnswerBytes is never looked at, so there
        // is no reason to keep receiving it.
        t->answer.append(data, room);
        t->stopped_on_purpose = true;
        return 0;
    }
};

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
    std::string url = "https://" + m_host + ":" + std::to_string(m_port) + "/" + path;
    return std::make_unique<HttpRequest>(m_options, std::move(url));
}

HttpRequest::HttpRequest(const HttpSessionOptions& options, std::string url)
    : m_transfer(std::make_unique<Transfer>()) {
    global_init();
    Transfer& t = *m_transfer;
    t.easy = curl_easy_init();
    if (!t.easy)
        throw http_failure(CURLE_FAILED_INIT, "easy handle");
    t.answer.reserve(kMaxAnswerBytes);
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for time-outs
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds_at_least_one(options.stall_timeout));
    if (CURLSH* share = shared_cache())
        curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::read_body);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write_answer);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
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

void HttpRequest::send(std::span<const std::string_view> body) {
    if (!m_transfer || m_sent)
        throw http_failure(CURLE_FAILED_INIT, "request already sent or closed");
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
    for (std::string_view piece : body)
        total += static_cast<curl_off_t>(piece.size());
    t.body = body;
    t.piece = 0;
    t.offset = 0;
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, total);

    CURLcode code = curl_easy_perform(t.easy);
    // The body pieces belong to the caller and die after this call.
    t.body = {};
    if (code == CURLE_WRITE_ERROR && t.stopped_on_purpose)
        return;
    if (code != CURLE_OK)
        throw http_failure(code, t.error);
}

int HttpRequest::query_status_code() const {
    if (!m_transfer || !m_sent)
        return 200;
    long status = 0;
    if (curl_easy_getinfo(m_transfer->easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status <= 0)
        return 200;
    return static_cast<int>(status);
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

} // namespace platform
