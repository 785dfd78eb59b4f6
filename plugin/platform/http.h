// HTTP over TLS in the shape of an Internet-session API: a session, a connection to
// one host and port, and one request on that connection. Every service exchange
// opens its own three objects and closes them when it is done; underneath, each
// thread keeps its own cache of open connections, and TLS sessions and resolved
// names are shared by all threads, so consecutive exchanges with the same host do
// not pay for a new handshake each time.
//
// Beside it, two plain exchanges for small reports to a web server: a GET and a
// form POST of one field, each with a small bound on the answer kept.
//
// A request's answer is either kept (its first bytes, for the small SOAP answers)
// or streamed: handed to a sink piece by piece as it arrives, however long it is,
// so a large document passes through without being held.
//
// Every failure of this layer (resolving, connecting, TLS, sending, receiving, a
// time-out, a stall) is reported as one kind, HttpError. Its text names the step
// that failed, the host and port and the library's own description; it is for
// logs and tests only, and callers turn it into their own user-facing outcome.
#pragma once

#include "platform/byte_sink.h"
#include "platform/byte_source.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

/// The single failure kind of the HTTP layer. `code()` is the underlying
/// transport's own number, kept for diagnostics.
class HttpError : public std::runtime_error {
  public:
    HttpError(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    int code() const { return m_code; }

  private:
    int m_code;
};

/// Exchanges that were refused because they were started on the UI thread, which
/// must never wait on the network (every exchange runs on a worker). Each is
/// logged and fails with HttpError before anything is sent.
int exchanges_refused_on_ui_thread();

/// What a session applies to every connection made from it.
struct HttpSessionOptions {
    /// Connecting (TCP and TLS handshake) is given up after this long.
    std::chrono::milliseconds connect_timeout{60000};
    /// Once connected, an exchange during which no byte goes out or comes in
    /// for this long is given up.
    std::chrono::milliseconds stall_timeout{60000};
    /// No exchange lasts longer than this from its start, however steadily
    /// bytes arrive.
    std::chrono::milliseconds total_timeout{300000};
    /// PEM file of the certificate authorities trusted for servers; empty means
    /// the system's store. Peer and host name are always verified.
    std::string ca_file;
};

class HttpConnection;
class HttpRequest;

/// One piece of a request body: a text taken as it is (nothing is copied), or
/// a source read as the transport asks for the bytes, so a large document never
/// has to be in memory whole. The source's size counts toward the body's
/// length up front; a source that ends before its size fails the exchange.
struct BodyPart {
    BodyPart(std::string_view text) : text(text) {}   // NOLINT: a text is a part
    BodyPart(ByteSource& source) : source(&source) {} // NOLINT: so is a source
    std::uint64_t size() const { return source ? source->size() : text.size(); }

    std::string_view text;
    ByteSource* source = nullptr;
};

/// Where a streamed answer goes: told the answer's status, then handed its
/// body piece by piece as it arrives.
class AnswerSink : public ByteSink {
  public:
    /// The status of the answer whose body follows. Called once: before the
    /// first write, or, for an answer without a body, once the answer is in.
    /// May throw, as write() may.
    virtual void begin(int status) = 0;
};

/// Told how much of a request body has gone out. Called on the sending thread,
/// as often as the transport reports (many times a second while bytes move,
/// about once a second while they do not): it must be quick and must not throw.
class UploadObserver {
  public:
    virtual ~UploadObserver() = default;
    virtual void uploaded(std::uint64_t sent, std::uint64_t total) noexcept = 0;
};

/// How a streamed exchange ended, when it did not fail.
enum class StreamEnd {
    completed, ///< the whole answer went to the sink
    cancelled, ///< given up because the caller's cancel flag was raised
};

/// An Internet session. Uses the system's proxy configuration (the standard
/// proxy environment variables) and sends no user-agent text of its own.
class HttpSession {
  public:
    explicit HttpSession(HttpSessionOptions options = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void set_connect_timeout(std::chrono::milliseconds timeout) {
        m_options.connect_timeout = timeout;
    }
    void set_total_timeout(std::chrono::milliseconds timeout) { m_options.total_timeout = timeout; }
    const HttpSessionOptions& options() const { return m_options; }

    /// A connection to host:port; redirects are never followed. Nothing goes on
    /// the wire until a request is sent.
    std::unique_ptr<HttpConnection> connect(std::string host, int port);

  private:
    HttpSessionOptions m_options;
};

class HttpConnection {
  public:
    HttpConnection(HttpSessionOptions options, std::string host, int port);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    /// A POST request for `path` (given without a leading slash), over TLS, always
    /// fetched from the server, on a kept-alive connection, with an HTTP/1.0
    /// request line. Throws HttpError when the transport cannot be set up.
    std::unique_ptr<HttpRequest> open_post_request(std::string path);

  private:
    HttpSessionOptions m_options;
    std::string m_host;
    int m_port;
};

/// One request and its answer. Not thread-safe; one thread uses it at a time.
class HttpRequest {
  public:
    /// Largest answer body the layer keeps; the rest is never read.
    static constexpr std::size_t kMaxAnswerBytes = 6000;

    HttpRequest(const HttpSessionOptions& options, const std::string& host, int port,
                const std::string& path);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    /// Adds the headers of a block of lines separated by line feeds (a carriage
    /// return before a line feed is dropped too). A header whose name the request
    /// already has is skipped, so the first value given for a name wins. A "Host"
    /// header replaces the transport's own.
    void add_request_headers(std::string_view block);

    /// Sends the request; the body is the pieces one after the other, taken as
    /// they are (nothing is copied) and sized up front. Receives the status and
    /// up to kMaxAnswerBytes of the answer body, then stops the transfer. Throws
    /// HttpError on any transport failure. Call once.
    ///
    /// With `observer`, it is told the body's progress while it goes out. With
    /// `cancel` raised (from any thread), the transfer is abandoned within a
    /// second and the call throws HttpError ("abandoned").
    void send(std::span<const std::string_view> body, UploadObserver* observer = nullptr,
              const std::atomic<bool>* cancel = nullptr);
    /// The same with a body whose parts may be sources. What a source throws
    /// stops the transfer (the body never goes out whole) and comes out of this
    /// call unchanged.
    void send_parts(std::span<const BodyPart> body, UploadObserver* observer = nullptr,
                    const std::atomic<bool>* cancel = nullptr);

    /// Sends the request exactly as send() does, but keeps nothing of the
    /// answer: its status and then its body go to `sink` as they arrive, with
    /// no bound on the body's length. When `cancel` is given and is raised
    /// (from any thread), the transfer is abandoned within a second and the
    /// call answers `cancelled`; the sink may then have had part of the body.
    /// What the sink throws stops the transfer and comes out of this call
    /// unchanged. Throws HttpError on any transport failure. Call once (either
    /// this or send()); read() then gives nothing.
    [[nodiscard]] StreamEnd send_streamed(std::span<const std::string_view> body, AnswerSink& sink,
                                          const std::atomic<bool>* cancel = nullptr);
    /// send_streamed with a body whose parts may be sources, as send_parts.
    [[nodiscard]] StreamEnd send_parts_streamed(std::span<const BodyPart> body, AnswerSink& sink,
                                                const std::atomic<bool>* cancel = nullptr);

    /// The answer's status; 200 when it could not be read.
    int query_status_code() const;

    /// Copies the answer body (at most kMaxAnswerBytes, and at most `capacity - 1`
    /// bytes) into `buffer` and ends it with a zero byte. Returns the number of
    /// body bytes copied. The answer is handed out once: a second read gives 0.
    std::size_t read(char* buffer, std::size_t capacity);

    /// Releases the transfer early; the destructor does the same.
    void close();

    /// The request's own header lines as added, for diagnostics and tests.
    const std::string& header_lines() const { return m_header_text; }

    /// The layer's one transfer holder, shared with the plain exchanges below;
    /// defined and used only inside the layer.
    struct Transfer;

  private:
    // Everything of sending up to running the transfer.
    void transmit(std::span<const BodyPart> body);

    std::unique_ptr<Transfer> m_transfer;
    std::string m_header_text;
    bool m_sent = false;
    bool m_answer_read = false;
};

/// What a plain exchange may take and keep.
struct HttpPlainOptions {
    std::chrono::milliseconds connect_timeout{10000};
    /// The whole exchange, connecting included.
    std::chrono::milliseconds total_timeout{20000};
    /// Bytes of the answer body kept; the transfer stops once they are in.
    std::size_t max_answer_bytes = 4096;
    /// When given and set (from any thread), the exchange is abandoned within
    /// a tenth of a second and fails with HttpError.
    const std::atomic<bool>* cancel = nullptr;
};

/// The status and the start of the body of a plain exchange.
struct HttpAnswer {
    int status = 0;
    std::string body;
};

/// GET of an http (or https, verified against the system's CAs) URL, no
/// redirects followed. Throws HttpError.
HttpAnswer http_get(const std::string& url, const HttpPlainOptions& options);

/// POST of a multipart form with the one field `name` = `value`, without
/// waiting for a "100 Continue" first. Throws HttpError.
HttpAnswer http_post_form(const std::string& url, std::string_view name, std::string_view value,
                          const HttpPlainOptions& options);

} // namespace platform
