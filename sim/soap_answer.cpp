// The answers of the SOAP operations: the envelope around a result, faults
// in the service's one layout, and answers whose document files are encoded
// into Base64 piece by piece while they are sent.
#include "soap_exchange.h"
#include "soap_service.h"

#include <algorithm>
#include <openssl/evp.h>
#include <stdexcept>
#include <unistd.h>

namespace sim {
using namespace soap;

std::string soap_envelope(std::string_view body_content) {
    std::string out;
    out.reserve(body_content.size() + kEnvelopeHead.size() + kEnvelopeTail.size());
    out += kEnvelopeHead;
    out += body_content;
    out += kEnvelopeTail;
    return out;
}

// Every started group of three bytes takes four characters, padding included: 0 bytes give 0, 1 to
// 3 give 4, and 10 give 16. This must match what EVP_EncodeBlock writes, because piece() places
// the parts by it.
std::uint64_t base64_length(std::uint64_t size) {
    return (size + 2) / 3 * 4;
}

// Adds up recorded sizes without reading a file. piece() lays out the same parts, so the two must
// change together.
std::uint64_t SoapAnswer::length() const {
    std::uint64_t total = body.size();
    for (const auto& f : files)
        total += base64_length(f.size);
    return total;
}

// Walks the answer as alternating parts: body text up to a file's position, then that file in
// Base64, and at the end the rest of the body. Parts wholly before offset are only counted in pos.
// Once copying starts, offset moves along and equals pos at the start of each next part. An offset
// at or past the end gives an empty string.
std::string SoapAnswer::piece(std::uint64_t offset, std::size_t max) const {
    std::string out;
    std::uint64_t pos = 0;   // where the current part starts in the whole answer
    std::size_t body_at = 0; // and in the body
    for (std::size_t i = 0; i <= files.size() && out.size() < max; ++i) {
        // The last round has no file and takes the remaining body. The max() keeps text_size from
        // wrapping below zero when a file's position lies before the one already reached.
        const std::size_t text_end =
            i < files.size() ? std::max(files[i].at, body_at) : body.size();
        const std::uint64_t text_size = text_end - body_at;
        if (offset < pos + text_size) {
            const std::uint64_t start = offset - pos;
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(text_size - start, max - out.size()));
            out.append(body, body_at + static_cast<std::size_t>(start), n);
            offset += n;
        }
        pos += text_size;
        body_at = text_end;
        if (i == files.size() || out.size() >= max)
            break;
        const InlinedFile& f = files[i];
        const std::uint64_t encoded = base64_length(f.size);
        if (offset < pos + encoded) {
            // Base64 can only be produced in groups of four characters, so the groups that cover
            // the wanted range are encoded and the excess is cut off. For a 10-byte file (16
            // characters) with k 5 and want 6, first_quad is 1, quads 2, from 3 and bytes 6:
            // characters 4 to 11 are made and 5 to 10 kept.
            const std::uint64_t k = offset - pos;
            const std::uint64_t want = std::min<std::uint64_t>(encoded - k, max - out.size());
            const std::uint64_t first_quad = k / 4;
            const std::uint64_t quads = (k + want + 3) / 4 - first_quad;
            const std::uint64_t from = first_quad * 3;
            // The file's last group may hold fewer than three bytes: with k 13 and want 3 in that
            // 10-byte file, from is 9 and one byte is read. As from is a multiple of three,
            // padding can arise only at the file's end.
            const std::size_t bytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(quads * 3, f.size - from));
            std::string raw(bytes, '\0');
            // Read by position: the answer keeps no reading state of its own.
            std::size_t got = 0;
            while (got < bytes) {
                const ssize_t n = ::pread(::fileno(f.file.get()), raw.data() + got, bytes - got,
                                          static_cast<off_t>(from + got));
                if (n <= 0)
                    throw std::runtime_error("a document file ended early");
                got += static_cast<std::size_t>(n);
            }
            // The extra character is for the NUL that EVP_EncodeBlock appends and leaves out of
            // its returned count.
            std::string text(4 * ((bytes + 2) / 3) + 1, '\0');
            const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                reinterpret_cast<const unsigned char*>(raw.data()),
                                                static_cast<int>(bytes));
            out.append(text, static_cast<std::size_t>(k % 4),
                       std::min<std::size_t>(static_cast<std::size_t>(want),
                                             static_cast<std::size_t>(written) - k % 4));
            offset += want;
        }
        pos += encoded;
    }
    return out;
}

std::string SoapAnswer::text() const {
    return piece(0, static_cast<std::size_t>(length()));
}

// There is no default label, so a compiler can warn about an enumerator without a text; a value
// outside the enumeration gets the server error's 500.
const char* fault_code_text(FaultCode code) {
    switch (code) {
    case FaultCode::wrong_credentials:
        return "1";
    case FaultCode::unknown_member:
        return "2";
    case FaultCode::unknown_integrator_key:
        return "3";
    case FaultCode::invalid_request:
        return "4";
    case FaultCode::unknown_action:
        return "5";
    case FaultCode::account_lacks_permissions:
        return "111";
    case FaultCode::envelope_allowance_exceeded:
        return "120";
    case FaultCode::document_too_large:
        return "121";
    case FaultCode::not_a_pdf:
        return "122";
    case FaultCode::unknown_envelope:
        return "130";
    case FaultCode::wrong_envelope_state:
        return "131";
    case FaultCode::not_a_recipient:
        return "132";
    case FaultCode::not_sender_or_recipient:
        return "133";
    case FaultCode::not_sender:
        return "134";
    case FaultCode::partner_authentication_failed:
        return "140";
    case FaultCode::distributor_credentials:
        return "141";
    case FaultCode::login_user_unknown:
        return "User_Does_Not_Exist_In_System";
    case FaultCode::login_authentication_failed:
        return "User_Authentication_Failed";
    case FaultCode::server_error:
        return "500";
    }
    return "500";
}

// The reason is escaped and appears twice, as faultstring and as ErrorReason. The
// reason_attributes go into the ErrorReason tag unescaped, so they must be finished attribute
// text. The error code is also kept beside the envelope in the answer.
SoapAnswer soap_fault(std::string_view faultcode, FaultCode code, std::string_view reason,
                      std::string_view reason_attributes) {
    const std::string error_code = fault_code_text(code);
    std::string detail_ns = std::string(" xmlns=\"") + kApiNs + "\"";
    std::string extra = reason_attributes.empty() ? "" : " " + std::string(reason_attributes);
    std::string body = "<soap:Fault><faultcode>" + xml_escape(faultcode) +
                       "</faultcode><faultstring>" + xml_escape(reason) +
                       "</faultstring><detail><ErrorCode" + detail_ns + ">" +
                       xml_escape(error_code) + "</ErrorCode><ErrorReason" + detail_ns + extra +
                       ">" + xml_escape(reason) + "</ErrorReason></detail></soap:Fault>";
    return SoapAnswer{500, soap_envelope(body), error_code};
}

const char* endpoint_namespace(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::credential:
        return kCredentialNs;
    case Endpoint::api:
        return kApiNs;
    case Endpoint::account_management:
        return kAccountNs;
    }
    return kApiNs;
}

} // namespace sim
