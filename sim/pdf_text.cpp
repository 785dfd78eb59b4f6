#include "pdf_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace sim {
namespace {

/// The code points of UTF-8 text; a malformed or cut sequence gives
/// U+FFFD for its first byte and reading goes on after it.
std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int extra = c < 0x80             ? 0
                          : (c & 0xE0) == 0xC0 ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : -1;
        char32_t cp = extra == 0   ? c
                      : extra == 1 ? (c & 0x1F)
                      : extra == 2 ? (c & 0x0F)
                                   : (c & 0x07);
        bool ok = extra >= 0 && i + extra < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(utf8[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < least[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

/// The WinAnsiEncoding byte of a character in the range 0x80-0x9F of
/// Windows code page 1252, or 0.
unsigned char cp1252_special(char32_t cp) {
    static const char32_t table[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        if (table[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

} // namespace

std::string pdf_number(double value) {
    char buf[64];
    if (!std::isfinite(value) || std::snprintf(buf, sizeof buf, "%.3f", value) <= 0)
        return std::string(1, '0');
    std::string_view s = buf;
    while (s.size() > 1 && s.back() == '0')
        s.remove_suffix(1);
    if (s.size() > 1 && s.back() == '.')
        s.remove_suffix(1);
    if (s == "-0")
        return std::string(1, '0');
    return std::string(s);
}

std::string pdf_literal(std::string_view bytes) {
    std::string out = "(";
    out.reserve(bytes.size() + 2);
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += ')';
    return out;
}

std::string win_ansi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t cp : code_points(utf8)) {
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            out += ' ';
        else if (cp < 0x7F || (cp >= 0xA0 && cp <= 0xFF))
            out += static_cast<char>(cp);
        else if (unsigned char b = cp1252_special(cp))
            out += static_cast<char>(b);
        else
            out += '?';
    }
    return out;
}

std::string pdf_text_string(std::string_view utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    auto unit = [&](unsigned v) {
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(v >> shift) & 15];
    };
    for (char32_t cp : code_points(utf8)) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    out += '>';
    return out;
}

std::string pdf_date(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%SZ", &tm);
    return buf;
}

} // namespace sim
