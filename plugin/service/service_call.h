// What every operation does around its exchange: fetch the settings, turn an
// HTTP-layer failure into the connection failure, tell the connection-check
// dialog, and turn an error answer into QuarvelException. Private to service/.
#pragma once

#include "service/connection_check.h"
#include "service/failure.h"
#include "service/soap_transport.h"

#include <atomic>
#include <span>
#include <string_view>

namespace service {

/// The settings in force; a settings file that cannot be used becomes a
/// QuarvelException naming the file and the key.
const ServiceSettings& settings_or_throw();

enum class Outcome { answered, timed_out };

/// Posts QUARVEL_CONNECTION_ESTABLISHED or QUARVEL_CONNECTION_TIME_OUT to the
/// dialog's window; nothing without a dialog.
void post_to(ConnectionCheck* dialog, Outcome outcome);

/// post_soap_request; on an HTTP-layer failure clears connection_ok, posts the
/// time-out to the dialog (when given) and throws kInternetConnectionRequired.
/// An exchange abandoned because `upload.cancel` was raised throws
/// OperationFailed{cancelled} instead (logged; connection_ok stays).
SoapAnswer exchange(std::string_view service_path, std::string_view action,
                    std::span<const std::string_view> body, ConnectTimeout timeout,
                    const ServiceSettings& settings, ConnectionCheck* dialog,
                    std::string_view extra_headers = {}, const UploadWatch& upload = {});
/// The same with a body whose parts may be sources; what a source throws
/// passes through unchanged.
SoapAnswer exchange(std::string_view service_path, std::string_view action,
                    std::span<const platform::BodyPart> body, ConnectTimeout timeout,
                    const ServiceSettings& settings, ConnectionCheck* dialog,
                    std::string_view extra_headers = {}, const UploadWatch& upload = {});

/// The settings in force for an operation that reports failure as a value: a
/// settings file that cannot be used is OperationFailed{unexpected} naming the
/// file and the key.
const ServiceSettings& settings_or_fail();

/// post_soap_request_streamed for an operation that reports failure as a
/// value. An HTTP-layer failure does what exchange() does (logged, clears
/// connection_ok) and throws OperationFailed{connection_lost}; a cancelled
/// exchange throws OperationFailed{cancelled}. What the sink throws passes
/// through. Returns the answer's status.
int exchange_streamed(std::string_view service_path, std::string_view action,
                      std::span<const std::string_view> body, ConnectTimeout timeout,
                      const ServiceSettings& settings, platform::AnswerSink& sink,
                      const std::atomic<bool>* cancel);

/// The refusal an error answer stands for: its ErrorReason text (decoded), or,
/// when it has none or an empty one, a text naming the status.
Failure refusal_of(const SoapAnswer& answer);

/// What an error answer without an ErrorReason element becomes.
enum class NoReason {
    /// the answer text, ". " and the unsupported-characters text
    quote_answer,
    /// a short text naming the status (the raw answer is no message for users)
    status_only,
};

/// Throws QuarvelException for an error answer: its ErrorReason text, or, when
/// it has none or an empty one, the fallback's text.
[[noreturn]] void throw_service_error(const SoapAnswer& answer, NoReason fallback);

} // namespace service
