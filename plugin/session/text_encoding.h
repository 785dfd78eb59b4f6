// Conversions between the plug-in's wide (UTF-16) texts and the byte texts the
// service requests carry, and the document's Base64 form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace session {

/// The document file could not be opened or read. The message names the path;
/// the cause is the reason alone (the system's text, or what was found).
class DocumentReadError : public std::runtime_error {
  public:
    explicit DocumentReadError(const std::string& message)
        : std::runtime_error(message), m_cause(message) {}
    DocumentReadError(const std::string& message, std::string cause)
        : std::runtime_error(message), m_cause(std::move(cause)) {}
    const std::string& cause() const { return m_cause; }

  private:
    std::string m_cause;
};

/// UTF-8 form of a zero-terminated wide text, as a new zero-terminated heap text
/// (free with delete[]). Surrogate pairs become their four-byte form, a lone
/// surrogate U+FFFD.
char* encode_utf8(const char16_t* text);

/// Standard Base64 (RFC 4648, "=" padding, no line breaks); byte for byte the
/// output of OpenSSL's EVP_EncodeBlock.
std::string encode_base64(const unsigned char* bytes, std::size_t count);

/// Writes the Base64 form of `count` bytes to `out`, which has room for
/// base64_length(count) bytes; no terminator is written. Returns the length.
std::size_t encode_base64_into(const unsigned char* bytes, std::size_t count, char* out);
constexpr std::size_t base64_length(std::size_t count) {
    return (count + 2) / 3 * 4;
}

/// The whole file as Base64, a new zero-terminated heap text (free with
/// delete[]); an empty file gives the empty text. `length` receives the text's
/// length when given. The file is read in chunks straight into the final text,
/// so the peak memory is the Base64 text plus one chunk (3 MiB). Throws
/// DocumentReadError when the file is missing, not a regular file, unreadable,
/// or changes size while it is read (the upload would be a torn copy).
char* load_document_base64(const char16_t* path, std::size_t* length = nullptr);

/// Upper-case hexadecimal text, two characters per byte.
std::string encode_hex_upper(const unsigned char* bytes, std::size_t count);

namespace detail {

/// Throws DocumentReadError: "<what> "<path>"", and the system's text for
/// `error` when it is not zero; `cause` is the reason when there is none.
[[noreturn]] void throw_read_error(const std::string& what, const std::string& path, int error,
                                   const char* cause = "");

/// Opens the document for reading as load_document_base64 does and returns
/// the open file descriptor (the caller closes it); `shown` gets the path as
/// messages name it, `size` the file's size. Throws DocumentReadError when the
/// path is empty, or the file is missing, not a regular file, unreadable or
/// too large.
int open_document(const char16_t* path, std::string& shown, std::uint64_t& size);

/// The Base64 alphabet (RFC 4648, section 4); "=" pads. A compile-time constant,
/// so it exists before any thread does and is only ever read.
inline constexpr char k_base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char k_base64_pad = '=';

/// Encodes the last few bytes (any count, usually under one vector block) one
/// group at a time, with padding. Same contract as encode_base64_into.
std::size_t encode_base64_tail(const unsigned char* bytes, std::size_t count, char* out);

/// The encoders behind encode_base64_into, exposed so tests can check each one
/// whatever the processor. Same contract as encode_base64_into. The vector ones
/// may only be called when the matching cpu_has_* answers true.
std::size_t encode_base64_scalar(const unsigned char* bytes, std::size_t count, char* out);
std::size_t encode_base64_ssse3(const unsigned char* bytes, std::size_t count, char* out);
std::size_t encode_base64_avx2(const unsigned char* bytes, std::size_t count, char* out);
bool cpu_has_ssse3();
bool cpu_has_avx2();

} // namespace detail

} // namespace session
