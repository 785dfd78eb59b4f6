// Conversions between the plug-in's wide (UTF-16) texts and the byte texts the
// service requests carry, and the document's Base64 form.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace session {

/// The document file could not be opened or read. The message names the path.
class DocumentReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// UTF-8 form of a zero-terminated wide text, as a new zero-terminated heap text
/// (free with delete[]). Surrogate pairs become their four-byte form, a lone
/// surrogate U+FFFD.
char* encode_utf8(const char16_t* text);

/// Standard Base64 (RFC 4648, "=" padding, no line breaks).
std::string encode_base64(const unsigned char* bytes, std::size_t count);

/// Writes the Base64 form of `count` bytes to `out`, which has room for
/// base64_length(count) bytes; no terminator is written. Returns the length.
std::size_t encode_base64_into(const unsigned char* bytes, std::size_t count, char* out);
constexpr std::size_t base64_length(std::size_t count) { return (count + 2) / 3 * 4; }

/// The whole file as Base64, a new zero-terminated heap text (free with
/// delete[]); an empty file gives the empty text. `length` receives the text's
/// length when given. Throws DocumentReadError when the file is missing or
/// unreadable.
char* load_document_base64(const char16_t* path, std::size_t* length = nullptr);

/// Upper-case hexadecimal text, two characters per byte.
std::string encode_hex_upper(const unsigned char* bytes, std::size_t count);

} // namespace session
