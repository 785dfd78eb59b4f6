#include "runtime/text.h"

#include "hostapi/utf16.h"

namespace qvhost {

std::string to_utf8(std::u16string_view text) {
    return hostapi::utf16_to_utf8(text);
}

std::u16string to_utf16(std::string_view text) {
    return hostapi::utf8_to_utf16(text);
}

} // namespace qvhost
