// What every operation does around its exchange: fetch the settings, turn an
// HTTP-layer failure into the connection failure, tell the connection-check
// dialog, and turn an error answer into QuarvelException. Private to service/.
#pragma once

#include "service/connection_check.h"
#include "service/soap_transport.h"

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
SoapAnswer exchange(std::string_view service_path, std::string_view action,
                    std::span<const std::string_view> body, ConnectTimeout timeout,
                    const ServiceSettings& settings, ConnectionCheck* dialog,
                    std::string_view extra_headers = {});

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
