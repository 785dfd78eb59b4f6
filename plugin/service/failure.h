// What went wrong in an exchange or in the work around it, as a value.
//
// The operations report failure the way the service client always has (a plain
// failure text, or QuarvelException with the service's reason; failures.h). A
// job turns whatever its work threw into one Failure at its boundary, and the
// user-facing side maps a Failure to its text and box in one place. Work written
// for jobs may also throw OperationFailed with a Failure directly.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace service {

enum class FailureKind {
    /// The HTTP layer failed: no connection, a time-out, a stall, a reset.
    connection_lost,
    /// Login refused the e-mail address and password (or named no account).
    invalid_credentials,
    /// The service answered with an error; the reason is its text.
    refused,
    /// The service turned the request down with a plain text of its own (a
    /// refused sign-up's message); the reason is that text.
    declined,
    /// A result did not fit the room it has (an address cut short is no address).
    result_too_long,
    /// The local document could not be read.
    document_unreadable,
    /// The envelope did not reach Completed within the wait allowed for it.
    not_completed,
    /// A file could not be written; the reason names it and the system's cause.
    file_not_written,
    /// The job was cancelled before it ended.
    cancelled,
    /// Anything else: a fault of the plug-in itself.
    unexpected,
};

/// One failure: its kind, and a reason where the kind has one (the service's
/// text for `refused`, a file and its cause for `file_not_written`).
struct Failure {
    FailureKind kind = FailureKind::unexpected;
    std::string reason;
};

/// Thrown by work that knows its failure as a value.
class OperationFailed : public std::exception {
  public:
    explicit OperationFailed(Failure failure) : m_failure(std::move(failure)) {}
    OperationFailed(FailureKind kind, std::string reason = {})
        : m_failure{kind, std::move(reason)} {}
    const Failure& failure() const { return m_failure; }
    const char* what() const noexcept override { return m_failure.reason.c_str(); }

  private:
    Failure m_failure;
};

} // namespace service
