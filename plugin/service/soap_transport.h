// One SOAP exchange with the service, and the functions that pick results and
// errors out of an answer text.
#pragma once

#include "platform/http.h"
#include "service/service_settings.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace service {

/// What came back: the status and at most the first 6000 bytes of the body.
struct SoapAnswer {
    int status = 200;
    std::string text;
};

/// Which time-outs an exchange uses: the settings' ordinary ones; the long ones
/// given to the document upload; or, for a document coming back, the ordinary
/// connect time-out with the upload's long allowance for the whole exchange (a
/// large signed copy over a slow line takes as long as its upload did).
enum class ConnectTimeout { normal, document_upload, document_download };

/// What watches a request body going out: told its progress, and able to
/// abandon it (within a second of `cancel` being raised).
struct UploadWatch {
    platform::UploadObserver* observer = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

/// Posts one request to `service_path` of the service host: opens a session, a
/// connection and a request, adds the header block (the four standard lines,
/// plus `extra_headers` when not empty), sends the body pieces one after the
/// other, reads the status and the answer, and closes everything. The body's
/// length is that of all pieces together. Throws platform::HttpError when the
/// HTTP layer fails (also when `upload.cancel` was raised); the answer is
/// judged by the caller.
SoapAnswer post_soap_request(std::string_view service_path, std::string_view action,
                             std::span<const std::string_view> body, ConnectTimeout timeout,
                             const ServiceSettings& settings, std::string_view extra_headers = {},
                             const UploadWatch& upload = {});
/// The same with a body whose parts may be sources (platform::BodyPart): what
/// a source throws ends the exchange before the body went out whole and passes
/// through unchanged.
SoapAnswer post_soap_request(std::string_view service_path, std::string_view action,
                             std::span<const platform::BodyPart> body, ConnectTimeout timeout,
                             const ServiceSettings& settings, std::string_view extra_headers = {},
                             const UploadWatch& upload = {});

/// How a streamed exchange ended when it did not fail.
struct StreamedAnswer {
    int status = 200;
    platform::StreamEnd end = platform::StreamEnd::completed;
};

/// post_soap_request with the same request bytes, but the answer is not kept:
/// its status and body go to `sink` as they arrive (HttpRequest::send_streamed).
/// A raised `cancel` ends it within a second as `cancelled`. Throws
/// platform::HttpError when the HTTP layer fails; what the sink throws passes
/// through.
StreamedAnswer post_soap_request_streamed(std::string_view service_path, std::string_view action,
                                          std::span<const std::string_view> body,
                                          ConnectTimeout timeout, const ServiceSettings& settings,
                                          platform::AnswerSink& sink,
                                          const std::atomic<bool>* cancel);

/// The text between the end of the first `start_tag` and the first `end_tag`.
/// Empty optional when the start tag is missing, the end tag is missing, or the
/// first end tag comes before the start tag ends: such an answer holds no
/// usable element. Start tags are given whole ("<EnvelopeID>"), so an element
/// with attributes is not found.
std::optional<std::string> extract_element_text(std::string_view answer, std::string_view start_tag,
                                                std::string_view end_tag);

/// The text content of the first ErrorReason element, whose start tag may carry
/// attributes: everything after the last ">" before the first "</ErrorReason>".
/// Empty optional when there is no "<ErrorReason", no end tag, or the end tag
/// comes first.
std::optional<std::string> extract_error_reason(std::string_view answer);

/// The text an XML text node stands for: the five predefined entities ("&amp;",
/// "&lt;", "&gt;", "&quot;", "&apos;") and decimal and hexadecimal character
/// references ("&#233;", "&#xE9;") decoded in one pass, as UTF-8. A reference
/// that is malformed or names no character (zero, a surrogate, beyond U+10FFFF)
/// is left as it stands.
std::string decode_xml_text(std::string_view text);

/// Replaces each "&amp;" by "&" in one pass from left to right; the result is
/// not scanned again ("&amp;amp;" gives "&amp;").
std::string unescape_amp(std::string_view text);

} // namespace service
