// PDF syntax for the objects the service writes itself: numbers, strings,
// text in the standard fonts' encoding and dates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

/// A number as PDF writes it: at most three decimals, no exponent, no
/// trailing zeros ("12", "0.5", "-3.125").
std::string pdf_number(double value);

/// `bytes` as a PDF literal string, parentheses included: backslash and
/// both parentheses escaped, line breaks and other control bytes as octal
/// escapes, so the string survives any line-ending conversion.
std::string pdf_literal(std::string_view bytes);

/// UTF-8 text in WinAnsiEncoding, the encoding the standard fonts are used
/// with here: every character that encoding has keeps its byte, control
/// characters become spaces and any other character a question mark.
/// Malformed UTF-8 bytes count as other characters.
std::string win_ansi(std::string_view utf8);

/// UTF-8 text as a PDF text string (UTF-16BE with its byte-order mark, in
/// hexadecimal), for names and reasons a viewer shows as they are.
std::string pdf_text_string(std::string_view utf8);

/// A time (seconds since the epoch) as a PDF date in UTC, "D:20240501100000Z".
std::string pdf_date(std::int64_t seconds);

} // namespace sim
