// Base64 text decoded as it arrives, in pieces of any size, into a sink: the
// decoded bytes leave in blocks as soon as a block is full, so a document of any
// size passes through a buffer of fixed size.
#pragma once

#include "platform/byte_sink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace service {

/// Text that is not Base64. The message says what was wrong and where.
class Base64Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Decodes the standard alphabet ("A-Z a-z 0-9 + /"). White space (space, tab,
/// carriage return, line feed) is skipped wherever it stands, as XML's
/// base64Binary allows. "=" may only close the last group ("xx==", "xxx="),
/// and nothing but white space may follow it; a last group left without its
/// padding ("xx", "xxx") gives its bytes too. Not thread-safe.
class Base64StreamDecoder {
  public:
    explicit Base64StreamDecoder(platform::ByteSink& out) : m_out(out) {}
    Base64StreamDecoder(const Base64StreamDecoder&) = delete;
    Base64StreamDecoder& operator=(const Base64StreamDecoder&) = delete;

    /// Decodes the next piece of text. Throws Base64Error at a character
    /// outside the alphabet, a misplaced "=", or text after the padding; what
    /// the sink throws passes through.
    void feed(std::string_view text);

    /// The text is complete: writes what is still buffered. Throws Base64Error
    /// when the text ended with a single character of a group (no whole byte).
    void finish();

    /// Decoded bytes so far, written or still buffered.
    std::uint64_t decoded_bytes() const { return m_decoded; }
    /// Characters taken so far, white space included.
    std::uint64_t characters_seen() const { return m_seen; }

  private:
    void put(unsigned char byte);
    void flush();
    [[noreturn]] void fail(const char* what, char c) const;

    platform::ByteSink& m_out;
    std::array<char, 64 * 1024> m_buffer{};
    std::size_t m_used = 0;
    std::uint32_t m_group = 0; ///< sextets of the group being read
    int m_sextets = 0;         ///< how many of them
    int m_padding = 0;         ///< "=" seen so far; the text has ended once it is > 0
    std::uint64_t m_decoded = 0;
    std::uint64_t m_seen = 0;
};

} // namespace service
