// Small helpers of the local service: random identifiers, times, XML text
// escaping and Base64 coding.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

/// A random GUID in lower case, 8-4-4-4-12 (from the OpenSSL random source).
std::string random_guid();
/// `count` random lower-case hexadecimal digits.
std::string random_hex(std::size_t count);
/// `count` random letters and digits.
std::string random_alnum(std::size_t count);
/// Seconds since the epoch.
std::int64_t now_seconds();
/// The given time (seconds since the epoch) as xsd:dateTime in UTC, e.g.
/// "2024-05-01T10:00:00.000Z".
std::string iso_time(std::int64_t seconds);
/// An xsd:dateTime ("2024-05-01T10:00:00", optional fraction, optional "Z"
/// or "+hh:mm"/"-hh:mm"; no zone counts as UTC) in seconds since the epoch;
/// nullopt when it is not one.
std::optional<std::int64_t> parse_iso_time(std::string_view text);
/// The text with "&", "<", ">", '"' replaced by entity references, so it can
/// stand as element content or an attribute value.
std::string xml_escape(std::string_view text);
/// Decodes standard Base64 ("+/", "=" padding). White space is skipped, as
/// XML may wrap long values; any other foreign character, bad padding or a
/// length that is not a whole number of quads gives nullopt.
std::optional<std::string> base64_decode(std::string_view text);
/// Decodes standard Base64 as `base64_decode` does, a piece of text at a
/// time, handing the bytes to `sink` in pieces of at most `buffer` bytes:
/// a large document is written out as it is decoded, never held whole.
/// The text may be split anywhere, between quads or within one.
class Base64Decoder {
  public:
    using Sink = std::function<void(std::string_view bytes)>;
    explicit Base64Decoder(Sink sink, std::size_t buffer = std::size_t{1} << 20);

    /// Decodes the next piece of text; false once the text is not Base64
    /// (every later call is false too).
    bool feed(std::string_view text);
    /// Ends the text and hands over the last bytes; false when the text is
    /// not Base64 (a quad left open, padding out of place).
    bool finish();

  private:
    void flush();

    Sink m_sink;
    std::string m_out;
    std::size_t m_used = 0;
    std::uint32_t m_acc = 0; ///< the sextets of the quad being read
    int m_have = 0;          ///< how many of them
    int m_pad = 0;           ///< "=" seen
    bool m_failed = false;
};
/// The number of bytes `text` decodes to, ignoring white space; a quick bound
/// used to refuse oversized documents before decoding them.
std::size_t base64_decoded_size(std::string_view text);
/// Standard Base64 of `bytes`, no line breaks.
std::string base64_encode(std::string_view bytes);
/// Case-insensitive ASCII comparison (e-mail addresses).
bool iequals(std::string_view a, std::string_view b);

} // namespace sim
