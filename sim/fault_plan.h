// Failures the local service produces on purpose, armed by tests through the
// control API: each armed fault applies to the next N matching SOAP requests.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class FaultKind {
    delay,                    ///< wait, then answer normally
    stall,                    ///< send the headers and part of the body, then go silent
    reset,                    ///< close the connection without answering
    status500_with_reason,    ///< a fault whose ErrorReason carries attributes
    status500_without_reason, ///< status 500 with no ErrorReason anywhere
    status200_without_result, ///< status 200 whose answer lacks the result element
    oversized,                ///< status 200, longer than 6000 bytes, result after byte 6000
    /// The request is carried out (CreateEnvelope stores its envelope), then
    /// the connection is closed without a byte of the answer.
    lost_answer,
    /// Not a SOAP request's: the next envelopes completed at the signing
    /// page's Finish stay Processing for `delay_ms` (their status reads
    /// Processing and their documents are the unsigned ones until then).
    processing,
};

struct Fault {
    FaultKind kind = FaultKind::delay;
    int count = 1;
    std::string operation; ///< empty: any operation
    int delay_ms = 0;
    std::string reason; ///< the ErrorReason of status500_with_reason
};

/// The fault kind of a name ("delay", "stall", ...), nullopt for an unknown one.
std::optional<FaultKind> fault_kind_from(std::string_view name);
const char* fault_kind_name(FaultKind kind);

class FaultPlan {
  public:
    void arm(Fault fault);
    void clear();
    /// Takes one use of the first armed fault that matches `operation`
    /// (processing faults are not a request's and never match).
    std::optional<Fault> take(std::string_view operation);
    /// Takes one use of the first armed processing fault.
    std::optional<Fault> take_processing();

  private:
    std::optional<Fault> take_first(bool processing, std::string_view operation);

    std::mutex m_mutex;
    std::vector<Fault> m_faults;
};

} // namespace sim
