// A small HTTPS server on loopback that plays the service for the Sign
// sequence (Login, CreateEnvelope, SendEnvelope, RequestRecipientToken) with
// fixed answers (and keeps the envelopes it was asked to create, for the
// lookups SynchEnvelope and RequestStatusesEx), and misbehaves on purpose at one chosen exchange:
// it refuses, shows a certificate nobody vouches for, tears the connection down, goes silent,
// trickles, answers an error, an answer without its result, an oversized or cut-off answer, an
// answer without a status line, or speaks plain HTTP on its TLS port.
//
// It picks a free port, serves one connection at a time and closes each after
// its answer, so exchange N is connection N. It stops when destroyed or, at
// the latest, when its lifetime has passed.
#pragma once

#include "tests/support/test_certificate.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv_test {

enum class Fault {
    none,
    refused,                  ///< nobody listens any more
    unknown_certificate,      ///< a certificate the client's CA file does not vouch for
    reset,                    ///< part of the answer, then the connection is reset
    stall,                    ///< the request is read and nothing ever comes back
    trickle,                  ///< a status line, then a byte now and then, never the end
    status500_with_reason,    ///< status 500 with an ErrorReason "Injected &amp; &lt;reason&gt;"
    status500_without_reason, ///< status 500 with a SOAP fault but no ErrorReason
    status200_without_result, ///< status 200, the answer lacks its result element
    oversized,                ///< status 200, the result only after 64 KiB of padding
    truncated_xml,            ///< status 200, the answer ends inside its result element
    no_status_line,           ///< the answer's XML with no status line or headers
    plain_http,               ///< plain HTTP where the client expects TLS
};

const char* fault_name(Fault fault);

/// The XML of the status-500 answer without an ErrorReason.
std::string_view soap_fault_without_reason();

class FaultServer {
  public:
    /// The e-mail address and user name the fixed answers name.
    static constexpr const char* kEmail = "fault-row@quarvel.example";
    static constexpr const char* kUserName = "Fault Row";
    static constexpr const char* kSigningAddress =
        "https://127.0.0.1:9/Signing/StartInSession.aspx?t=fault-row";

    /// Exchange `index` (0 for the first) gets `fault`; every other one is
    /// answered well.
    FaultServer(std::size_t index, Fault fault,
                std::chrono::milliseconds lifetime = std::chrono::seconds(60));
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return m_port; }
    /// The CA file that vouches for the server's ordinary certificate.
    const std::string& ca_file() const { return m_certificate.pem_path(); }
    /// The operations named by the SOAPAction of each request read, in order.
    std::vector<std::string> operations() const;

    /// An envelope the server stored: every CreateEnvelope it read whole and
    /// did not answer with an error, also when the answer then went astray.
    /// SynchEnvelope finds them by transaction ID; RequestStatusesEx lists them
    /// all with their transaction field.
    struct StoredEnvelope {
        std::string id;
        std::string transaction_id;
        std::string status; ///< "Created", "Sent" once SendEnvelope named it
    };
    std::vector<StoredEnvelope> envelopes() const;
    /// When false, SynchEnvelope knows no transaction (as after the service's
    /// seven days), so only the status search finds an envelope.
    void set_synch_envelope_known(bool known) {
        std::lock_guard lock(m_mutex);
        m_synch_envelope_known = known;
    }

    /// Reads request bodies at no more than this many bytes a second (0: as
    /// fast as they come), so an upload takes a while.
    /// The connection's receive buffer is kept small then, so the client's
    /// sending keeps pace with the reading instead of filling the buffers.
    void set_upload_rate(std::size_t bytes_per_second);
    /// True once a request ended before its whole body came (the client gave up).
    bool saw_cut_off_request() const { return m_cut_off; }

  private:
    std::string lookup_answer(const std::string& operation, const std::string& transaction_id);
    void run();
    void serve(int fd, std::size_t index);
    void close_listener();

    TestCertificate m_certificate;
    TestCertificate m_stranger;
    void* m_context = nullptr;          ///< SSL_CTX with m_certificate
    void* m_stranger_context = nullptr; ///< SSL_CTX with m_stranger
    std::atomic<int> m_listener{-1};    ///< written by the serving thread once running
    int m_port = 0;
    std::chrono::steady_clock::time_point m_end;
    std::atomic<bool> m_stopping{false};
    const std::size_t m_armed_index;
    const Fault m_armed;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_operations;
    std::vector<StoredEnvelope> m_envelopes;
    bool m_synch_envelope_known = true;
    std::atomic<std::size_t> m_upload_rate{0};
    std::atomic<bool> m_cut_off{false};
    std::thread m_thread;
};

} // namespace qv_test
