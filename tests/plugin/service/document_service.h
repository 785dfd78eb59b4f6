// A loopback stand-in for the service's completed-document operations with
// canned answers: RequestStatusEx answers the statuses a test lines up, and
// RequestPDF / RequestPDFWithCert stream a document's Base64 in small pieces,
// the way a large answer arrives, or misbehave as the test asks.
#pragma once

#include "service/service_settings.h"
#include "tests/plugin/service/tls_test_server.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <string>
#include <thread>
#include <vector>

namespace qv_test {

inline std::string base64_of(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

/// The soap:Envelope around one operation's answer element.
inline std::string soap_envelope(const std::string& body) {
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/")"
           R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soap:Body>)" +
           body + "</soap:Body></soap:Envelope>";
}

/// A RequestStatusEx answer for an envelope in `status`, with `recipients`
/// signers whose tabs make the answer long (and put their own Status elements
/// before the envelope's).
inline std::string status_answer(const std::string& status, int recipients = 1) {
    std::string list;
    for (int i = 1; i <= recipients; ++i) {
        list += "<RecipientStatus><Type>Signer</Type><Email>r" + std::to_string(i) +
                "@example.com</Email><UserName>Signer " + std::to_string(i) +
                "</UserName><RoutingOrder>1</RoutingOrder><Signed>2024-05-02T10:05:00</Signed>"
                "<Status>Completed</Status><TabStatuses>";
        for (int t = 0; t < 10; ++t)
            list += "<TabStatus><TabType>SignHere</TabType><Status>Signed</Status>"
                    "<XPosition>100</XPosition><YPosition>200</YPosition>"
                    "<TabLabel>Signature " +
                    std::to_string(t) + "</TabLabel></TabStatus>";
        list += "</TabStatuses></RecipientStatus>";
    }
    return soap_envelope(
        R"(<RequestStatusExResponse xmlns="http://www.docusign.net/API/3.0">)"
        "<RequestStatusExResult><RecipientStatuses>" +
        list +
        "</RecipientStatuses><EnvelopeID>9f1e2d3c-0000-4000-8000-000000000001</EnvelopeID>"
        "<Status>" +
        status + "</Status><Sent>2024-05-02T10:00:00</Sent>" +
        (status == "Completed" ? "<Completed>2024-05-02T10:05:30</Completed>" : "") +
        "</RequestStatusExResult></RequestStatusExResponse>");
}

/// A DocuSign fault with an ErrorReason (already escaped XML text).
inline std::string fault_answer(const std::string& reason_xml) {
    return soap_envelope("<soap:Fault><faultcode>soap:Client</faultcode><faultstring>"
                         "fault</faultstring><detail><ErrorReason>" +
                         reason_xml + "</ErrorReason></detail></soap:Fault>");
}

/// The answer to RequestPDF / RequestPDFWithCert with `document`'s Base64 in
/// lines of 76 characters ended by "&#13;\n".
inline std::string pdf_answer(const std::string& operation, std::string_view document) {
    const std::string plain = base64_of(document);
    std::string text;
    for (std::size_t i = 0; i < plain.size(); i += 76)
        text += plain.substr(i, 76) + "&#13;\n";
    return soap_envelope(
        "<" + operation + R"(Response xmlns="http://www.docusign.net/API/3.0"><)" + operation +
        "Result><EnvelopeID>9f1e2d3c-0000-4000-8000-000000000001</EnvelopeID>"
        "<PDFBytes>" +
        text + "</PDFBytes></" + operation + "Result></" + operation + "Response>");
}

/// How one answer goes out.
struct CannedAnswer {
    int status = 200;
    std::string body;
    /// Sent in pieces of this many bytes (chunked), each after `pause`.
    std::size_t piece = 1000;
    std::chrono::milliseconds pause{0};
    /// Bytes after which the connection is dropped mid-answer (no end); 0: none.
    std::size_t cut_after = 0;
};

/// The operation a SOAPAction header names ("RequestPDF"...).
inline std::string operation_of(std::string action) {
    if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
        action = action.substr(1, action.size() - 2);
    return action.substr(action.rfind('/') + 1);
}

class DocumentService {
  public:
    /// `answer` gives each request's answer, by operation and the number of
    /// requests of that operation so far (0 for the first).
    using Script = std::function<CannedAnswer(const std::string& operation, int nth)>;

    explicit DocumentService(Script script)
        : m_script(std::move(script)),
          m_server(
              [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); }) {}
    ~DocumentService() {
        m_stopping = true;
        m_server.stop();
    }

    /// Settings that point the client at this server, with short limits.
    service::ServiceSettings settings() const {
        service::ServiceSettings s;
        s.service_host = "localhost";
        s.service_port = m_server.port();
        s.ca_file = m_server.ca_file();
        s.connect_timeout_ms = 5000;
        s.stall_timeout_ms = 10000;
        s.exchange_timeout_ms = 30000;
        s.create_envelope_timeout_ms = 60000;
        return s;
    }

    std::vector<SeenRequest> seen() const { return m_server.seen(); }
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const auto& r : m_server.seen())
            names.push_back(operation_of(r.get_header_value("SOAPAction")));
        return names;
    }

  private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        const std::string operation = operation_of(req.get_header_value("SOAPAction"));
        int nth = 0;
        {
            std::lock_guard lock(m_mutex);
            nth = m_counts[operation]++;
        }
        const CannedAnswer a = m_script(operation, nth);
        res.status = a.status;
        auto body = std::make_shared<std::string>(a.body);
        res.set_chunked_content_provider(
            "text/xml; charset=utf-8",
            [this, a, body](std::size_t offset, httplib::DataSink& sink) {
                if (m_stopping)
                    return false;
                if (a.pause.count() > 0)
                    std::this_thread::sleep_for(a.pause);
                const std::size_t end_at = a.cut_after ? a.cut_after : body->size();
                const std::size_t n = std::min(a.piece, end_at - std::min(end_at, offset));
                if (n > 0 && !sink.write(body->data() + offset, n))
                    return false;
                if (offset + n >= end_at) {
                    if (a.cut_after)
                        return false; // dropped without the last chunk
                    sink.done();
                }
                return true;
            });
    }

    Script m_script;
    std::mutex m_mutex;
    std::map<std::string, int> m_counts;
    std::atomic<bool> m_stopping{false};
    TlsTestServer m_server;
};

} // namespace qv_test
