#include "server_state.h"
#include "util.h"

#include <algorithm>
#include <chrono>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

namespace sim {
namespace {

const char* const kXmlType = "text/xml; charset=utf-8";

/// The largest request body taken: a document of the largest size allowed,
/// in Base64 and wrapped into lines, and room for the envelope around it.
std::size_t request_limit(const SimSettings& settings) {
    const std::size_t encoded = (static_cast<std::size_t>(settings.max_document_bytes) + 2) / 3 * 4;
    return encoded + encoded / 16 + 64 * 1024;
}

/// Sends `a` as the response: a plain body as it is; an answer with
/// document files through a content provider that encodes each file's
/// Base64 as it goes out, a piece at a time.
void send_answer(httplib::Response& res, SoapAnswer a) {
    res.status = a.status;
    if (a.files.empty()) {
        res.set_content(std::move(a.body), kXmlType);
        return;
    }
    auto answer = std::make_shared<SoapAnswer>(std::move(a));
    const std::uint64_t length = answer->length();
    res.set_content_provider(static_cast<std::size_t>(length), kXmlType,
                             [answer](size_t offset, size_t size, httplib::DataSink& sink) {
                                 constexpr std::size_t kPiece = 256 * 1024;
                                 std::string piece;
                                 try {
                                     piece = answer->piece(offset, std::min(size, kPiece));
                                 } catch (const std::exception&) {
                                     return false; // the connection is dropped
                                 }
                                 return !piece.empty() && sink.write(piece.data(), piece.size());
                             });
}

SoapAnswer too_large_answer(std::size_t limit) {
    return soap_fault("soap:Client", FaultCode::document_too_large,
                      "The request is larger than the limit of " + std::to_string(limit) +
                          " bytes; the document is larger than the account allows.");
}

void answer_soap(ServerState& s, Endpoint endpoint, const httplib::Request& req, std::string body,
                 httplib::Response& res) {
    std::string action = req.get_header_value("SOAPAction");
    std::string operation = SoapService::operation_for(endpoint, action);
    // The received text is kept as the operation's last body without a copy;
    // the part of it that holds secrets, which the kept body never reads, is
    // overwritten once the request has been answered.
    const auto received = std::make_shared<std::string>(std::move(body));
    struct SecretsWiped {
        std::string& text;
        std::size_t size = 0;
        ~SecretsWiped() { OPENSSL_cleanse(text.data(), size); }
    } wiped{*received};
    if (!operation.empty())
        wiped.size = s.log->keep_last_body(operation, received);
    const Redacted logged = redact_for_log(*received);
    std::optional<Fault> fault = operation.empty() ? std::nullopt : s.faults.take(operation);
    nlohmann::json extra = {{"headers", header_json(req)}, {"http_version", req.version}};
    auto answer = [&] {
        return s.soap->handle(endpoint, action, req.get_header_value("Content-Type"),
                              req.get_header_value("X-DocuSign-Authentication"), *received);
    };
    auto finish = [&](SoapAnswer a, const char* fault_name) {
        extra["error_code"] = a.error_code;
        const int status = a.status;
        send_answer(res, std::move(a));
        s.log->append("service", req.method, req.path, action, operation, status, fault_name,
                      logged, extra);
    };
    if (!fault) {
        finish(answer(), "");
        return;
    }
    const std::string ns = endpoint_namespace(endpoint);
    const char* name = fault_kind_name(fault->kind);
    switch (fault->kind) {
    case FaultKind::delay: {
        s.pause(fault->delay_ms);
        finish(answer(), name);
        return;
    }
    case FaultKind::reset:
    case FaultKind::lost_answer: {
        // A lost answer is one the service worked out (and whose effect,
        // such as a stored envelope, stays) but never sent.
        if (fault->kind == FaultKind::lost_answer)
            extra["error_code"] = answer().error_code;
        // Close the connection without a byte of answer: no linger, so the
        // client sees the connection torn down.
        if (req.ssl) {
            int fd = SSL_get_fd(req.ssl);
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::shutdown(fd, SHUT_RDWR);
        }
        s.log->append("service", req.method, req.path, action, operation, 0, name, logged, extra);
        return;
    }
    case FaultKind::stall: {
        SoapAnswer a = answer();
        auto text = std::make_shared<std::string>(a.text());
        int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
        res.status = a.status;
        ServerState* state = &s;
        res.set_content_provider(
            text->size(), kXmlType,
            [state, text, fd](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0)
                    sink.write(text->data(), text->size() / 2);
                // Silent from here until the client gives up (its end of the
                // connection closes or sends), the service stops, or ten minutes.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
                while (!state->stopping && std::chrono::steady_clock::now() < deadline) {
                    if (fd >= 0) {
                        pollfd p{fd, POLLIN | POLLRDHUP, 0};
                        if (::poll(&p, 1, 0) > 0)
                            break;
                    }
                    if (!state->pause(50))
                        break;
                }
                return false; // never completes: the connection is dropped
            });
        s.log->append("service", req.method, req.path, action, operation, a.status, name, logged,
                      extra);
        return;
    }
    case FaultKind::status500_with_reason: {
        std::string reason =
            fault->reason.empty() ? "The service failed on purpose." : fault->reason;
        finish(soap_fault("soap:Server", FaultCode::server_error, reason,
                          "xml:lang=\"en\" source=\"injected\""),
               name);
        return;
    }
    case FaultKind::status500_without_reason: {
        SoapAnswer a{500,
                     soap_envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>"
                                   "Server was unable to process request.</faultstring>"
                                   "</soap:Fault>"),
                     fault_code_text(FaultCode::server_error)};
        finish(a, name);
        return;
    }
    case FaultKind::status200_without_result: {
        SoapAnswer a{200,
                     soap_envelope(std::string("<")
                                       .append(SoapService::response_name(operation))
                                       .append(" xmlns=\"")
                                       .append(ns)
                                       .append("\" />")),
                     ""};
        finish(a, name);
        return;
    }
    case FaultKind::oversized: {
        SoapAnswer a = answer();
        // Padding ahead of the response element pushes every result past the
        // first 6000 bytes while the answer stays a valid envelope.
        const std::string body_tag = "<soap:Body>";
        auto at = a.body.find(body_tag);
        if (at != std::string::npos) {
            const std::string padding = "<!-- " + std::string(6100, 'x') + " -->";
            a.body.insert(at + body_tag.size(), padding);
            for (auto& f : a.files)
                f.at += padding.size();
        }
        finish(std::move(a), name);
        return;
    }
    case FaultKind::processing:
        // Taken at the signing page's Finish, never for a request.
        finish(answer(), "");
        return;
    }
}

/// Reads the body in pieces, keeping it only while it fits the limit, then
/// answers: a request that passes the limit is refused with a fault and
/// costs no more memory than the limit, whether it announced its length
/// (the server then skips it unread) or came in chunks.
void handle_soap(ServerState& s, Endpoint endpoint, const httplib::Request& req,
                 httplib::Response& res, const httplib::ContentReader& reader) {
    const std::size_t limit = request_limit(s.options.settings);
    std::string body;
    // A body of an announced length within the limit is read into room made
    // for it once: growing it as it arrives would hold it twice at a time.
    const std::string announced = req.get_header_value("Content-Length");
    if (!announced.empty() && announced.size() < 20 &&
        announced.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long long length = std::stoull(announced);
        if (length <= limit)
            body.reserve(static_cast<std::size_t>(length));
    }
    std::size_t received = 0;
    bool too_large = false;
    // A bandwidth limit reads the body no faster than the limit allows: the
    // client's send buffer fills and its upload goes at that pace. A small
    // receive buffer keeps the kernel from taking megabytes ahead of it.
    const std::int64_t rate = s.request_bytes_per_second.load();
    const auto started = std::chrono::steady_clock::now();
    if (rate > 0 && req.ssl) {
        int size = static_cast<int>(std::clamp<std::int64_t>(rate / 4, 4096, 256 * 1024));
        ::setsockopt(SSL_get_fd(req.ssl), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    const bool read = reader([&](const char* data, std::size_t length) {
        received += length;
        if (rate > 0) {
            const auto due = started + std::chrono::milliseconds(
                                           static_cast<std::int64_t>(received) * 1000 / rate);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (wait.count() > 0 && !s.pause(static_cast<int>(wait.count())))
                return false;
        }
        if (!too_large && body.size() + length > limit) {
            too_large = true;
            std::string().swap(body);
        }
        if (!too_large)
            body.append(data, length);
        return true;
    });
    if (!read && res.status == 413)
        too_large = true;
    if (too_large) {
        SoapAnswer a = too_large_answer(limit);
        res.status = a.status;
        res.set_content(a.body, kXmlType);
        const std::string action = req.get_header_value("SOAPAction");
        s.log->append("service", req.method, req.path, action,
                      SoapService::operation_for(endpoint, action), a.status, "", "",
                      {{"headers", header_json(req)},
                       {"error_code", a.error_code},
                       {"refused", "too_large"},
                       {"content_length", req.get_header_value("Content-Length")},
                       {"received_bytes", received}});
        return;
    }
    if (!read) {
        res.status = 400;
        return;
    }
    answer_soap(s, endpoint, req, std::move(body), res);
}

} // namespace

void add_soap_routes(ServerState& s) {
    // A body announced as larger than the limit is skipped by the server
    // without being kept; the route then sees status 413 and refuses it.
    s.https->set_payload_max_length(request_limit(s.options.settings));
    auto route = [&s](Endpoint endpoint) {
        return [&s, endpoint](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
            handle_soap(s, endpoint, req, res, reader);
        };
    };
    // The client's request line names the path without a leading slash.
    s.https->Post(R"(/?api/3\.0/credential\.asmx)", route(Endpoint::credential));
    s.https->Post(R"(/?api/3\.0/api\.asmx)", route(Endpoint::api));
    s.https->Post(R"(/?api/3\.0/accountmanagement\.asmx)", route(Endpoint::account_management));
}

} // namespace sim
