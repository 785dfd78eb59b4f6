// Short, printable renderings of test inputs, for the descriptions GoogleTest
// gives parameterised cases in its output and CTest takes over as test names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv_test {

// The text in double quotes, C-style escapes for quotes, backslashes, control
// and non-ASCII bytes, cut off with "..." once it passes `limit` characters.
inline std::string quoted(std::string_view text, std::size_t limit = 40) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char ch : text) {
        if (out.size() > limit) {
            out += "...";
            break;
        }
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20 || b >= 0x7F) {
                out += "\\x";
                out += digits[b >> 4];
                out += digits[b & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace qv_test
