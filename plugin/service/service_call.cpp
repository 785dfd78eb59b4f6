#include "service/service_call.h"

#include "platform/http.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "service/failures.h"

#include <vector>

namespace service {

const ServiceSettings& settings_or_throw() {
    try {
        return ServiceSettings::current();
    } catch (const SettingsError& e) {
        throw QuarvelException(e.what());
    }
}

void post_to(ConnectionCheck* dialog, Outcome outcome) {
    if (!dialog)
        return;
    const char* name = nullptr;
    switch (outcome) {
    case Outcome::answered:
        name = "QUARVEL_CONNECTION_ESTABLISHED";
        break;
    case Outcome::timed_out:
        name = "QUARVEL_CONNECTION_TIME_OUT";
        break;
    }
    platform::post_message(dialog->window(), platform::register_window_message(name), 0, 0);
}

SoapAnswer exchange(std::string_view service_path, std::string_view action,
                    std::span<const std::string_view> body, ConnectTimeout timeout,
                    const ServiceSettings& settings, ConnectionCheck* dialog,
                    std::string_view extra_headers, const UploadWatch& upload) {
    const std::vector<platform::BodyPart> parts(body.begin(), body.end());
    return exchange(service_path, action, std::span<const platform::BodyPart>(parts), timeout,
                    settings, dialog, extra_headers, upload);
}

SoapAnswer exchange(std::string_view service_path, std::string_view action,
                    std::span<const platform::BodyPart> body, ConnectTimeout timeout,
                    const ServiceSettings& settings, ConnectionCheck* dialog,
                    std::string_view extra_headers, const UploadWatch& upload) {
    try {
        return post_soap_request(service_path, action, body, timeout, settings, extra_headers,
                                 upload);
    } catch (const platform::HttpError& e) {
        // The layer's own description is for diagnostics only; users are told
        // that the connection is missing, and the log says why.
        const std::size_t slash = action.rfind('/');
        const std::string_view operation =
            slash == std::string_view::npos ? action : action.substr(slash + 1);
        if (upload.cancel && upload.cancel->load()) {
            platform::log_line(std::string(operation) + " cancelled");
            throw OperationFailed(FailureKind::cancelled);
        }
        platform::log_line(std::string(operation) + " failed: " + e.what());
        connection_ok = false;
        post_to(dialog, Outcome::timed_out);
        throw kInternetConnectionRequired;
    }
}

const ServiceSettings& settings_or_fail() {
    try {
        return ServiceSettings::current();
    } catch (const SettingsError& e) {
        throw OperationFailed(FailureKind::unexpected, e.what());
    }
}

int exchange_streamed(std::string_view service_path, std::string_view action,
                      std::span<const std::string_view> body, ConnectTimeout timeout,
                      const ServiceSettings& settings, platform::AnswerSink& sink,
                      const std::atomic<bool>* cancel) {
    const std::size_t slash = action.rfind('/');
    const std::string_view operation =
        slash == std::string_view::npos ? action : action.substr(slash + 1);
    StreamedAnswer answer;
    try {
        answer =
            post_soap_request_streamed(service_path, action, body, timeout, settings, sink, cancel);
    } catch (const platform::HttpError& e) {
        platform::log_line(std::string(operation) + " failed: " + e.what());
        connection_ok = false;
        throw OperationFailed(FailureKind::connection_lost, kInternetConnectionRequired);
    }
    if (answer.end == platform::StreamEnd::cancelled)
        throw OperationFailed(FailureKind::cancelled, std::string(operation) + " was cancelled.");
    return answer.status;
}

Failure refusal_of(const SoapAnswer& answer) {
    if (std::optional<std::string> reason = extract_error_reason(answer.text);
        reason && !reason->empty())
        return {FailureKind::refused, decode_xml_text(*reason)};
    return {FailureKind::refused, "DocuSign could not complete the request (HTTP status " +
                                      std::to_string(answer.status) + ") and gave no reason."};
}

void throw_service_error(const SoapAnswer& answer, NoReason fallback) {
    // An empty reason tells the user nothing: it counts as none.
    if (std::optional<std::string> reason = extract_error_reason(answer.text);
        reason && !reason->empty())
        throw QuarvelException(decode_xml_text(*reason));
    switch (fallback) {
    case NoReason::quote_answer:
        throw QuarvelException(answer.text + ". " + unsupported_characters_text());
    case NoReason::status_only:
        throw QuarvelException("DocuSign could not complete the request (HTTP status " +
                               std::to_string(answer.status) + ") and gave no reason.");
    }
    throw QuarvelException("DocuSign could not complete the request.");
}

} // namespace service
