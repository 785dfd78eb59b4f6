// UTF-8 <-> UTF-16 conversions the host uses for its wide and byte strings: the
// ground floor's, which the plug-in uses too.
#pragma once

#include <string>
#include <string_view>

namespace qvhost {

/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view text);

/// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string to_utf16(std::string_view text);

} // namespace qvhost
