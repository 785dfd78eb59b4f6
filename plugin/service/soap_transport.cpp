#include "service/soap_transport.h"

#include "platform/http.h"
#include "platform/utf8.h"
#include "service/soap_writer.h"

#include <array>
#include <vector>

namespace service {
namespace {

platform::HttpSessionOptions session_options(ConnectTimeout timeout,
                                             const ServiceSettings& settings) {
    platform::HttpSessionOptions options;
    options.connect_timeout = std::chrono::milliseconds(settings.connect_timeout_ms);
    options.stall_timeout = std::chrono::milliseconds(settings.stall_timeout_ms);
    options.total_timeout = std::chrono::milliseconds(settings.exchange_timeout_ms);
    options.ca_file = settings.ca_file;
    switch (timeout) {
    case ConnectTimeout::normal:
        break;
    case ConnectTimeout::document_upload:
        // A large document over a slow line: give connecting the long allowance.
        options.connect_timeout =
            std::chrono::milliseconds(settings.create_envelope_connect_timeout_ms);
        options.total_timeout = std::chrono::milliseconds(settings.create_envelope_timeout_ms);
        break;
    case ConnectTimeout::document_download:
        options.total_timeout = std::chrono::milliseconds(settings.create_envelope_timeout_ms);
        break;
    }
    return options;
}

std::string header_block_for(std::string_view action, std::span<const platform::BodyPart> body,
                             const ServiceSettings& settings, std::string_view extra_headers) {
    std::size_t length = 0;
    for (const platform::BodyPart& piece : body)
        length += static_cast<std::size_t>(piece.size());
    std::string block = soap_header_block(action, length, settings);
    if (!extra_headers.empty())
        block.append("\n").append(extra_headers);
    return block;
}

SoapAnswer post_with_headers(std::string_view service_path, std::string_view header_block,
                             std::span<const platform::BodyPart> body, ConnectTimeout timeout,
                             const ServiceSettings& settings, const UploadWatch& upload) {
    platform::HttpSession session(session_options(timeout, settings));
    auto connection = session.connect(settings.service_host, settings.service_port);
    auto request = connection->open_post_request(std::string(service_path));
    request->add_request_headers(header_block);
    request->send_parts(body, upload.observer, upload.cancel);

    SoapAnswer answer;
    answer.status = request->query_status_code();
    std::array<char, platform::HttpRequest::kMaxAnswerBytes + 1> buffer;
    std::size_t n = request->read(buffer.data(), buffer.size());
    answer.text.assign(buffer.data(), n);
    request->close();
    return answer;
}

std::vector<platform::BodyPart> parts_of(std::span<const std::string_view> texts) {
    return {texts.begin(), texts.end()};
}

} // namespace

SoapAnswer post_soap_request(std::string_view service_path, std::string_view action,
                             std::span<const std::string_view> body, ConnectTimeout timeout,
                             const ServiceSettings& settings, std::string_view extra_headers,
                             const UploadWatch& upload) {
    const std::vector<platform::BodyPart> parts = parts_of(body);
    return post_soap_request(service_path, action, std::span<const platform::BodyPart>(parts),
                             timeout, settings, extra_headers, upload);
}

SoapAnswer post_soap_request(std::string_view service_path, std::string_view action,
                             std::span<const platform::BodyPart> body, ConnectTimeout timeout,
                             const ServiceSettings& settings, std::string_view extra_headers,
                             const UploadWatch& upload) {
    return post_with_headers(service_path, header_block_for(action, body, settings, extra_headers),
                             body, timeout, settings, upload);
}

StreamedAnswer post_soap_request_streamed(std::string_view service_path, std::string_view action,
                                          std::span<const std::string_view> body,
                                          ConnectTimeout timeout, const ServiceSettings& settings,
                                          platform::AnswerSink& sink,
                                          const std::atomic<bool>* cancel) {
    platform::HttpSession session(session_options(timeout, settings));
    auto connection = session.connect(settings.service_host, settings.service_port);
    auto request = connection->open_post_request(std::string(service_path));
    const std::vector<platform::BodyPart> parts = parts_of(body);
    request->add_request_headers(header_block_for(action, parts, settings, {}));
    StreamedAnswer answer;
    answer.end = request->send_parts_streamed(parts, sink, cancel);
    answer.status = request->query_status_code();
    request->close();
    return answer;
}

std::optional<std::string> extract_element_text(std::string_view answer, std::string_view start_tag,
                                                std::string_view end_tag) {
    std::size_t start = answer.find(start_tag);
    if (start == std::string_view::npos || start_tag.empty())
        return std::nullopt;
    std::size_t from = start + start_tag.size();
    std::size_t end = answer.find(end_tag);
    if (end == std::string_view::npos || end < from)
        return std::nullopt;
    return std::string(answer.substr(from, end - from));
}

std::optional<std::string> extract_error_reason(std::string_view answer) {
    std::size_t end = answer.find("</ErrorReason>");
    std::size_t start = answer.find("<ErrorReason");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start)
        return std::nullopt;
    // Step past every ">" before the end tag: the last one closes the start tag,
    // whatever attributes it carries.
    std::size_t from = start;
    bool closed = false;
    for (std::size_t gt = answer.find('>', from); gt != std::string_view::npos && gt < end;
         gt = answer.find('>', from)) {
        from = gt + 1;
        closed = true;
    }
    if (!closed)
        return std::nullopt; // "<ErrorReason" directly followed by its end tag: no element
    return std::string(answer.substr(from, end - from));
}

namespace {

// The character a reference body ("#233", "#xE9", "amp") stands for, as UTF-8;
// empty when it stands for none.
std::string referenced_character(std::string_view body) {
    struct Entity {
        std::string_view name;
        char character;
    };
    static constexpr Entity kEntities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& e : kEntities)
        if (body == e.name)
            return std::string(1, e.character);
    if (body.size() < 2 || body[0] != '#')
        return {};
    const bool hex = body[1] == 'x';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8)
        return {};
    char32_t code = 0;
    for (char c : digits) {
        int value = -1;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        if (value < 0)
            return {};
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    std::u16string units;
    if (code > 0xFFFF) {
        const char32_t v = code - 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(code));
    }
    return platform::to_utf8(units);
}

} // namespace

std::string decode_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The longest reference is "&#x10FFFF;" with leading zeros up to 8 digits.
    constexpr std::size_t kLongestBody = 10;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            const std::size_t semicolon = text.substr(i + 1, kLongestBody + 1).find(';');
            if (semicolon != std::string_view::npos) {
                std::string character = referenced_character(text.substr(i + 1, semicolon));
                if (!character.empty()) {
                    out += character;
                    i += semicolon + 2;
                    continue;
                }
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

std::string unescape_amp(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    constexpr std::string_view kAmp = "&amp;";
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, kAmp.size(), kAmp) == 0) {
            out.push_back('&');
            i += kAmp.size();
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

} // namespace service
