/*
 * Plays a scripted TLS server on one background thread, which accepts connections in turn and
 * numbers them from 0. For each connection serve() decides whether the armed fault applies, wraps
 * the socket in a Connection that bounds the waiting, reads one request, records it, and writes
 * the fixed answer or a spoilt form of it. The port is open before the thread starts, and the
 * destructor stops and joins the thread before freeing the TLS contexts it uses. Recorded
 * operations and envelopes are shared with the test's thread under the mutex; the listener, upload
 * rate and flags are atomics.
 */
#include "tests/support/fault_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qv_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// No connection is held longer than this, whatever the client does.
constexpr auto kConnectionLimit = 15s;

// The oversized fault cuts exactly this prefix off a good answer to put padding behind it, so
// every good answer has to be built by envelope().
constexpr std::string_view kEnvelopeStart =
    R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope)"
    R"( xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)";
constexpr std::string_view kEnvelopeEnd = "</soap:Body></soap:Envelope>";

std::string envelope(std::string_view body) {
    std::string text(kEnvelopeStart);
    text.append(body).append(kEnvelopeEnd);
    return text;
}

// The answer of each operation when all goes well, and the element whose
// absence makes it an answer without its result.
struct Answer {
    std::string_view operation;
    std::string good;
    // Must occur in `good`: the truncated_xml fault searches for it without checking the result,
    // and cuts shortly after its first occurrence.
    std::string_view result_tag;
};

const std::vector<Answer>& answers() {
    // Allocated once and never freed, so the pointers answer_for() hands out stay valid until the
    // process ends.
    static const auto* list = new std::vector<Answer>{
        {"Login",
         envelope(R"(<LoginResponse xmlns="http://www.docusign.net/API/Credential"><LoginResult>)"
                  "<Success>true</Success><Accounts><Account><AccountID>fault-account-1</AccountID>"
                  "<AccountName>Fault Row</AccountName><UserName>Fault Row</UserName>"
                  "<Email>fault-row@quarvel.example</Email></Account></Accounts>"
                  "</LoginResult></LoginResponse>"),
         "<AccountID>"},
        {"CreateEnvelope",
         envelope(R"(<CreateEnvelopeResponse xmlns="http://www.docusign.net/API/3.0">)"
                  "<CreateEnvelopeResult><EnvelopeID>fault-envelope-1</EnvelopeID>"
                  "<Status>Created</Status></CreateEnvelopeResult></CreateEnvelopeResponse>"),
         "<EnvelopeID>"},
        {"SendEnvelope",
         envelope(R"(<SendEnvelopeResponse xmlns="http://www.docusign.net/API/3.0">)"
                  "<SendEnvelopeResult><EnvelopeID>fault-envelope-1</EnvelopeID>"
                  "<Status>Sent</Status><RecipientStatuses><RecipientStatus>"
                  "<UserName>Fault Row</UserName><Email>fault-row@quarvel.example</Email>"
                  "</RecipientStatus></RecipientStatuses></SendEnvelopeResult>"
                  "</SendEnvelopeResponse>"),
         "<UserName>"},
        {"RequestRecipientToken",
         envelope(R"(<RequestRecipientTokenResponse xmlns="http://www.docusign.net/API/3.0">)"
                  "<RequestRecipientTokenResult>" +
                  std::string(FaultServer::kSigningAddress) +
                  "</RequestRecipientTokenResult></RequestRecipientTokenResponse>"),
         "<RequestRecipientTokenResult>"},
    };
    return *list;
}

const Answer* answer_for(std::string_view operation) {
    for (const Answer& a : answers())
        if (a.operation == operation)
            return &a;
    return nullptr;
}

std::string http_answer(int status, std::string_view body) {
    // Content-Length counts the body as passed in. A caller that passes a shortened body therefore
    // gets a complete HTTP answer, while one that cuts the returned text gets an answer shorter
    // than it declares. Any status but 200 is labelled Internal Server Error.
    std::string text = "HTTP/1.1 " + std::to_string(status) +
                       (status == 200 ? " OK" : " Internal Server Error") +
                       "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text.append(body);
    return text;
}

SSL_CTX* make_context(const TestCertificate& certificate) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate(ctx, certificate.cert()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, certificate.key()) != 1)
        throw std::runtime_error("cannot make the fault server's TLS context");
    return ctx;
}

// The connection as the serving code sees it: plain or TLS, every wait bounded
// by the connection's limit and the server's stop.
class Connection {
  public:
    // Takes over both handles: the destructor frees `ssl` and closes `fd`. A null `ssl` means
    // plain sockets, and then handshake() must not be called. The time limit starts here, so the
    // handshake counts towards it.
    Connection(int fd, SSL* ssl, const std::atomic<bool>& stopping)
        : m_fd(fd), m_ssl(ssl), m_stopping(stopping), m_end(Clock::now() + kConnectionLimit) {
        // Reads and writes wake up every tenth of a second to look at the clock.
        timeval tick{0, 100000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tick, sizeof tick);
    }
    ~Connection() {
        if (m_ssl) {
            // Sends the TLS closing notice without waiting for the client's. After reset() it is
            // left out, so the client sees no orderly end on the TLS layer either.
            if (!m_reset)
                SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        ::close(m_fd);
    }

    // Checked before each attempt in the loops below. With the socket timeouts set to a tenth of a
    // second, a blocked call returns soon enough to notice a stop or the end of the limit.
    bool alive() const { return !m_stopping && Clock::now() < m_end && !m_gone; }

    bool handshake() {
        while (alive()) {
            const int r = SSL_accept(m_ssl);
            if (r == 1)
                return true;
            if (!retry(r))
                return false;
        }
        return false;
    }

    /// Some bytes, or empty when the client went away or time ran out.
    std::string read_some() {
        char buffer[16384];
        while (alive()) {
            if (m_ssl) {
                const int r = SSL_read(m_ssl, buffer, sizeof buffer);
                if (r > 0)
                    return std::string(buffer, static_cast<std::size_t>(r));
                if (!retry(r))
                    break;
            } else {
                const ssize_t r = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (r > 0)
                    return std::string(buffer, static_cast<std::size_t>(r));
                if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    break;
            }
        }
        // An empty result is final: from here on alive() is false, so later reads and writes give
        // up at once.
        m_gone = true;
        return {};
    }

    bool write_all(std::string_view data) {
        while (!data.empty() && alive()) {
            if (m_ssl) {
                // When this has to be retried, `data` is unchanged, so the next call passes the
                // same pointer and length, as OpenSSL demands for a repeated write.
                const int r = SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
                if (r > 0) {
                    data.remove_prefix(static_cast<std::size_t>(r));
                    continue;
                }
                if (!retry(r))
                    break;
            } else {
                // Without MSG_NOSIGNAL a client that has hung up would raise SIGPIPE here instead
                // of giving an error.
                const ssize_t r = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (r > 0) {
                    data.remove_prefix(static_cast<std::size_t>(r));
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    break;
            }
        }
        if (!data.empty())
            m_gone = true;
        return data.empty();
    }

    /// Waits until the client closes its side (or time runs out).
    void wait_until_gone() {
        // What arrives is thrown away; the loop ends because read_some() marks the connection gone
        // once the client closes.
        while (alive())
            read_some();
    }

    /// Closes with a reset instead of an orderly end.
    void reset() {
        // Lingering switched on with a time of zero makes close() drop unsent data and send a
        // reset. The reset itself goes out only when the destructor closes the socket.
        linger hard{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_reset = true;
    }

  private:
    // Tells a timeout tick, after which the call is simply repeated, from a real end. The error
    // queue is emptied each time because an entry left in it would make SSL_get_error() misjudge a
    // later call on this thread.
    bool retry(int result) {
        const int error = SSL_get_error(m_ssl, result);
        ERR_clear_error();
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return true;
        if (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }

    int m_fd;
    SSL* m_ssl;
    const std::atomic<bool>& m_stopping;
    Clock::time_point m_end;
    bool m_gone = false;
    bool m_reset = false;
};

struct Request {
    std::string operation;
    std::string body;
    // Stays false when the client stops early; `operation` may be set even then, since it comes
    // from the headers.
    bool complete = false;
};

// The text of the first <tag> element in a request body, as written.
std::string element_text(const std::string& body, const std::string& tag) {
    // Only the bare tag matches: an element with a prefix or attributes is not found and gives an
    // empty string, just like a missing one. Entities are not decoded.
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const std::size_t at = body.find(open);
    if (at == std::string::npos)
        return {};
    const std::size_t end = body.find(close, at);
    if (end == std::string::npos)
        return {};
    return body.substr(at + open.size(), end - at - open.size());
}

// Reads one request: its headers, then as many body bytes as it declares, at
// no more than `rate` bytes a second when that is not zero.
Request read_request(Connection& c, std::size_t rate) {
    const Clock::time_point start = Clock::now();
    std::string text;
    std::size_t header_end = std::string::npos;
    while (header_end == std::string::npos) {
        std::string more = c.read_some();
        if (more.empty())
            return {};
        text += more;
        header_end = text.find("\r\n\r\n");
    }
    std::string headers = text.substr(0, header_end);
    // Header names are searched in this lowered copy but the action is cut from `headers`.
    // Lowering goes byte by byte, so positions are the same in both and the operation keeps its
    // case.
    std::string lower = headers;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    std::size_t length = 0;
    // 16 is the length of the search text with its newline, so the number starts right behind the
    // colon; stoul skips the space before it. Without this header the body counts as empty.
    if (auto at = lower.find("\ncontent-length:"); at != std::string::npos)
        length = std::stoul(lower.substr(at + 16));
    Request request;
    if (auto at = lower.find("\nsoapaction:"); at != std::string::npos) {
        // If SOAPAction is the last header, no line end follows it in `headers` and `end` is npos;
        // the length below is then huge and substr() simply runs to the end.
        const std::size_t end = headers.find("\r\n", at + 1);
        std::string action = headers.substr(at + 12, end - (at + 12));
        action.erase(std::remove(action.begin(), action.end(), '"'), action.end());
        // Keeps what follows the last slash, so an action ending in "/API/3.0/SendEnvelope" gives
        // "SendEnvelope". Without a slash, npos + 1 wraps to 0 and the whole value is kept.
        request.operation = action.substr(action.rfind('/') + 1);
    }
    // The subtraction cannot wrap, since `text` holds at least the headers and their four closing
    // bytes.
    while (text.size() - (header_end + 4) < length) {
        // Waits until the bytes read so far are due at this rate, counted from the start and
        // headers included. At 65536 bytes a second, with 131072 read, the next read waits until
        // two seconds after the start.
        if (rate > 0)
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(text.size() * 1000000 / rate));
        std::string more = c.read_some();
        if (more.empty())
            return request;
        text += more;
    }
    request.body = text.substr(header_end + 4, length);
    request.complete = true;
    return request;
}

} // namespace

const char* fault_name(Fault fault) {
    // There is no default case, so compilers that check switches over enums can point out a fault
    // added without a name.
    switch (fault) {
    case Fault::none:
        return "none";
    case Fault::refused:
        return "refused";
    case Fault::unknown_certificate:
        return "unknown_certificate";
    case Fault::reset:
        return "reset";
    case Fault::stall:
        return "stall";
    case Fault::trickle:
        return "trickle";
    case Fault::status500_with_reason:
        return "status500_with_reason";
    case Fault::status500_without_reason:
        return "status500_without_reason";
    case Fault::status200_without_result:
        return "status200_without_result";
    case Fault::oversized:
        return "oversized";
    case Fault::truncated_xml:
        return "truncated_xml";
    case Fault::no_status_line:
        return "no_status_line";
    case Fault::plain_http:
        return "plain_http";
    }
    return "?";
}

std::string_view soap_fault_without_reason() {
    // Static because the returned view points into it.
    static const std::string text =
        envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                 "<faultstring>Server was unable to process request.</faultstring>"
                 "</soap:Fault>");
    return text;
}

FaultServer::FaultServer(std::size_t index, Fault fault, std::chrono::milliseconds lifetime)
    : m_end(Clock::now() + lifetime), m_armed_index(index), m_armed(fault) {
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the test
    m_context = make_context(m_certificate);
    m_stranger_context = make_context(m_stranger);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system choose a free one; getsockname() below reads back
    // which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot open the fault server's port");
    }
    m_port = ntohs(address.sin_port);
    m_listener = fd;
    // With index 0 there is no earlier exchange during which serve() could close the port, so it
    // is closed before the client learns its number.
    if (m_armed == Fault::refused && m_armed_index == 0)
        close_listener();
    m_thread = std::thread([this] { run(); });
}

FaultServer::~FaultServer() {
    // The order matters: the thread uses the contexts until it is joined, and it leaves its loop
    // only on this flag or at the end of its lifetime.
    m_stopping = true;
    m_thread.join();
    close_listener();
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
    SSL_CTX_free(static_cast<SSL_CTX*>(m_stranger_context));
}

std::vector<std::string> FaultServer::operations() const {
    std::lock_guard lock(m_mutex);
    return m_operations;
}

void FaultServer::set_upload_rate(std::size_t bytes_per_second) {
    m_upload_rate = bytes_per_second;
    // Connections accepted before this call keep their buffer size, so set the rate before the
    // client connects. Going back to 0 lifts the pacing but does not restore the buffer.
    const int listener = m_listener;
    if (listener >= 0 && bytes_per_second > 0) {
        // Accepted connections take the listener's buffer size.
        const int size = 32 * 1024;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
}

std::vector<FaultServer::StoredEnvelope> FaultServer::envelopes() const {
    std::lock_guard lock(m_mutex);
    return m_envelopes;
}

std::string FaultServer::lookup_answer(const std::string& operation,
                                       const std::string& transaction_id) {
    std::lock_guard lock(m_mutex);
    if (operation == "SynchEnvelope") {
        // An envelope created without a TransactionID is stored with an empty one, so an empty
        // search must not match. If nothing matches, or the lookup is switched off, the answer is
        // the error below.
        for (const StoredEnvelope& e : m_envelopes)
            if (m_synch_envelope_known && !transaction_id.empty() &&
                e.transaction_id == transaction_id)
                return http_answer(
                    200,
                    envelope(R"(<SynchEnvelopeResponse xmlns="http://www.docusign.net/API/3.0">)"
                             "<SynchEnvelopeResult><EnvelopeStatus>" +
                             e.status + "</EnvelopeStatus><EnvelopeID>" + e.id +
                             "</EnvelopeID></SynchEnvelopeResult></SynchEnvelopeResponse>"));
        return http_answer(
            500, envelope("<soap:Fault><faultcode>soap:Client</faultcode>"
                          "<faultstring>Transaction not found</faultstring><detail>"
                          R"(<ErrorReason xmlns="http://www.docusign.net/API/3.0">)"
                          "Transaction ID not found</ErrorReason></detail></soap:Fault>"));
    }
    // RequestStatusesEx: every stored envelope, with the custom field its
    // request carried, on one page.
    std::string list;
    for (const StoredEnvelope& e : m_envelopes)
        list += "<EnvelopeStatus><Status>" + e.status + "</Status><EnvelopeID>" + e.id +
                "</EnvelopeID><CustomFields><CustomField><Name>QuarvelTransactionID</Name>"
                "<Show>False</Show><Required>False</Required><Value>" +
                e.transaction_id + "</Value></CustomField></CustomFields></EnvelopeStatus>";
    return http_answer(
        200,
        envelope(R"(<RequestStatusesExResponse xmlns="http://www.docusign.net/API/3.0">)"
                 "<RequestStatusesExResult><ResultSetSize>" +
                 std::to_string(m_envelopes.size()) + "</ResultSetSize><EnvelopeStatuses>" + list +
                 "</EnvelopeStatuses></RequestStatusesExResult>"
                 "</RequestStatusesExResponse>"));
}

void FaultServer::close_listener() {
    // The exchange hands the descriptor to one caller only, so repeated calls, from the serving
    // thread and the destructor alike, close it once.
    const int fd = m_listener.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void FaultServer::run() {
    std::size_t index = 0;
    while (!m_stopping && Clock::now() < m_end) {
        const int listener = m_listener;
        // The port is already closed, but the thread stays until it is stopped or its lifetime
        // ends.
        if (listener < 0) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        // The index moves on with every accepted connection, even one whose handshake then fails
        // or that sends no request.
        serve(fd, index++);
    }
    close_listener();
}

void FaultServer::serve(int fd, std::size_t index) {
    const Fault fault = index == m_armed_index ? m_armed : Fault::none;
    // Nobody listens for the exchange after this one: the port closes before
    // this answer goes out, so the client cannot already be knocking.
    if (m_armed == Fault::refused && index + 1 == m_armed_index)
        close_listener();

    if (fault == Fault::plain_http) {
        // Null for the TLS part: this connection reads and writes the bare socket.
        Connection c(fd, nullptr, m_stopping);
        c.read_some(); // the client's TLS greeting
        c.write_all("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // The stranger's certificate is not the one ca_file() vouches for; the exchange is otherwise
    // served as usual.
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(
        fault == Fault::unknown_certificate ? m_stranger_context : m_context));
    SSL_set_fd(ssl, fd);
    Connection c(fd, ssl, m_stopping);
    if (!c.handshake())
        return;
    const Request request = read_request(c, m_upload_rate.load());
    {
        // Recorded before any answer goes out, so a client that has its answer finds the operation
        // in operations(). A request cut off within its headers adds an empty name.
        std::lock_guard lock(m_mutex);
        m_operations.push_back(request.operation);
    }
    if (!request.complete) {
        m_cut_off = true;
        return;
    }
    // Lookups are answered before the fault is acted on below, so faults that spoil the answer,
    // such as stall or trickle, do not show here. Those that act on the port or the TLS layer
    // still do.
    if (request.operation == "SynchEnvelope" || request.operation == "RequestStatusesEx") {
        c.write_all(lookup_answer(request.operation, element_text(request.body, "TransactionID")));
        return;
    }
    std::string created_id;
    if (request.operation == "CreateEnvelope" && fault != Fault::status500_with_reason &&
        fault != Fault::status500_without_reason) {
        // Stored before the answer goes out, whatever then becomes of it.
        std::lock_guard lock(m_mutex);
        // Numbered from the count of stored envelopes: the first is fault-envelope-1, the next
        // fault-envelope-2. Nothing is ever removed, so the names stay unique.
        created_id = "fault-envelope-" + std::to_string(m_envelopes.size() + 1);
        m_envelopes.push_back({created_id, element_text(request.body, "TransactionID"), "Created"});
    }
    if (request.operation == "SendEnvelope") {
        // Marked before the fault is acted on, so the envelope counts as sent even when the answer
        // is an error or is lost.
        std::lock_guard lock(m_mutex);
        for (StoredEnvelope& e : m_envelopes)
            if (e.id == element_text(request.body, "EnvelopeId"))
                e.status = "Sent";
    }
    const Answer* answer = answer_for(request.operation);
    if (!answer) {
        c.write_all(http_answer(500, soap_fault_without_reason()));
        return;
    }
    std::string good = answer->good;
    // The fixed text always says fault-envelope-1, which is 16 characters long; this puts in the
    // ID just stored. Only CreateEnvelope sets created_id, so the SendEnvelope answer keeps the
    // fixed one.
    if (!created_id.empty())
        good.replace(good.find("fault-envelope-1"), 16, created_id);
    switch (fault) {
    // Apart from none, these faults have done their work on the port or the TLS layer by now, so
    // whoever still gets here receives the good answer.
    case Fault::none:
    case Fault::refused:
    case Fault::unknown_certificate:
    case Fault::plain_http:
        c.write_all(http_answer(200, good));
        return;
    case Fault::reset: {
        // Sends all the headers and about half the body: of a 400-byte body, 200 bytes go out
        // although Content-Length says 400. The client can thus tell that the answer is
        // incomplete.
        const std::string whole = http_answer(200, good);
        c.write_all(std::string_view(whole).substr(0, whole.size() - good.size() / 2));
        c.reset();
        return;
    }
    case Fault::stall:
        c.wait_until_gone();
        return;
    case Fault::trickle:
        // Declares a million bytes but sends about one space every tenth of a second. Some 150 fit
        // into the 15-second limit, so the body stays incomplete however patient the client is.
        if (!c.write_all("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                         "Content-Length: 1000000\r\n\r\n"))
            return;
        while (c.alive() && c.write_all(" "))
            std::this_thread::sleep_for(100ms);
        return;
    case Fault::status500_with_reason:
        // The reason is escaped in the XML, so a client that decodes it should report "Injected &
        // <reason>".
        c.write_all(http_answer(
            500, envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                          "<faultstring>Injected</faultstring><detail>"
                          R"(<ErrorReason xmlns="http://www.docusign.net/API/3.0">)"
                          "Injected &amp; &lt;reason&gt;</ErrorReason></detail></soap:Fault>")));
        return;
    case Fault::status500_without_reason:
        c.write_all(http_answer(500, soap_fault_without_reason()));
        return;
    case Fault::status200_without_result: {
        const std::string_view op = answer->operation;
        c.write_all(http_answer(200, envelope("<" + std::string(op) + "Response/>")));
        return;
    }
    case Fault::oversized: {
        // The result comes only after the part a client keeps.
        std::string body(kEnvelopeStart);
        // The padding is an XML comment of 65543 bytes between the Body tag and the response
        // element, so the document stays well formed and still holds its result.
        body.append("<!--").append(64 * 1024, 'x').append("-->");
        body.append(std::string_view(good).substr(kEnvelopeStart.size()));
        c.write_all(http_answer(200, body));
        return;
    }
    case Fault::truncated_xml: {
        // Keeps three characters of the result's text: a Login answer ends in "<AccountID>fau".
        // Content-Length matches the cut text, so the HTTP answer is complete and only the XML is
        // broken.
        const std::size_t cut = good.find(answer->result_tag) + answer->result_tag.size() + 3;
        c.write_all(http_answer(200, std::string_view(good).substr(0, cut)));
        return;
    }
    case Fault::no_status_line:
        c.write_all(good);
        return;
    }
}

} // namespace qv_test
