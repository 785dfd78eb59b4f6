// Conversions between the UI's wide texts (UTF-16) and byte texts (UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// UTF-16 → UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view text);
/// UTF-8 → UTF-16; a malformed sequence becomes U+FFFD.
std::u16string to_utf16(std::string_view text);

} // namespace platform
