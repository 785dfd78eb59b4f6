// Feeds arbitrary bytes to the text encoders and compares each with a reference:
// every Base64 encoder the processor can run (AVX2, SSSE3, scalar, the tail
// encoder and the dispatching entry) with OpenSSL's EVP_EncodeBlock; the
// hexadecimal encoder with printf; the UTF-8 and UTF-16 conversions with a
// model decoder built on the table of well-formed UTF-8 sequences.
#include "fuzz_check.h"
#include "platform/utf8.h"
#include "session/text_encoding.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace {

namespace detail = session::detail;
using Encoder = std::size_t (*)(const unsigned char*, std::size_t, char*);

void check_base64(const unsigned char* bytes, std::size_t n) {
    const std::size_t length = session::base64_length(n);
    // EVP_EncodeBlock writes a terminator after the text.
    std::vector<unsigned char> want(length + 1);
    FUZZ_CHECK(static_cast<std::size_t>(EVP_EncodeBlock(want.data(), bytes, static_cast<int>(n))) ==
               length);
    std::vector<Encoder> encoders{detail::encode_base64_scalar, detail::encode_base64_tail,
                                  session::encode_base64_into};
    if (detail::cpu_has_ssse3())
        encoders.push_back(detail::encode_base64_ssse3);
    if (detail::cpu_has_avx2())
        encoders.push_back(detail::encode_base64_avx2);
    for (Encoder encode : encoders) {
        // Exactly the room the contract promises, on the heap, so a write past
        // it is caught; the input is libFuzzer's own block of exactly n bytes,
        // so a read past it is caught too.
        std::unique_ptr<char[]> out(new char[length ? length : 1]);
        FUZZ_CHECK(encode(bytes, n, out.get()) == length);
        FUZZ_CHECK(std::memcmp(out.get(), want.data(), length) == 0);
    }
    FUZZ_CHECK(session::encode_base64(bytes, n) ==
               std::string(reinterpret_cast<const char*>(want.data()), length));
}

void check_hex(const unsigned char* bytes, std::size_t n) {
    std::string want;
    char pair[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        want += pair;
    }
    FUZZ_CHECK(session::encode_hex_upper(bytes, n) == want);
}

// The length of the well-formed UTF-8 sequence at the start of `s` (RFC 3629,
// section 4), or 0 when none starts there.
std::size_t well_formed(const unsigned char* s, std::size_t n) {
    auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
        return k < n && s[k] >= lo && s[k] <= hi;
    };
    if (n == 0)
        return 0;
    const unsigned b = s[0];
    if (b <= 0x7F)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return in(1, 0x80, 0xBF) ? 2 : 0;
    if (b == 0xE0)
        return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xED)
        return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xF0)
        return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (b == 0xF4)
        return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// Code points of a UTF-8 text; each byte that starts no well-formed sequence
// stands for one U+FFFD. `clean` tells whether there was none.
std::u32string decode_utf8(std::string_view text, bool* clean = nullptr) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::u32string out;
    bool ok = true;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t k = well_formed(s + i, text.size() - i);
        if (k == 0) {
            out += U'\uFFFD';
            ok = false;
            ++i;
            continue;
        }
        char32_t c = k == 1 ? s[i] : s[i] & (0x7F >> k);
        for (std::size_t j = 1; j < k; ++j)
            c = c << 6 | (s[i + j] & 0x3F);
        out += c;
        i += k;
    }
    if (clean)
        *clean = ok;
    return out;
}

// Code points of a UTF-16 text; an unpaired surrogate stands for U+FFFD.
std::u32string decode_utf16(std::u16string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else {
            out += (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c;
        }
    }
    return out;
}

std::u16string encode_utf16(std::u32string_view points) {
    std::u16string out;
    for (char32_t c : points) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

void check_utf(const unsigned char* bytes, std::size_t n) {
    // The bytes as UTF-8.
    const std::string_view narrow(reinterpret_cast<const char*>(bytes), n);
    bool clean = false;
    const std::u32string points = decode_utf8(narrow, &clean);
    const std::u16string wide = platform::to_utf16(narrow);
    FUZZ_CHECK(wide == encode_utf16(points));
    if (clean)
        FUZZ_CHECK(platform::to_utf8(wide) == narrow);

    // The bytes as UTF-16 code units (little-endian pairs).
    std::u16string units(n / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    const std::string utf8 = platform::to_utf8(units);
    bool utf8_clean = false;
    FUZZ_CHECK(decode_utf8(utf8, &utf8_clean) == decode_utf16(units));
    FUZZ_CHECK(utf8_clean);

    // The zero-terminated form stops at the first zero unit.
    std::unique_ptr<char[]> terminated(session::encode_utf8(units.c_str()));
    FUZZ_CHECK(std::string(terminated.get()) ==
               platform::to_utf8(std::u16string_view(units.c_str())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_base64(data, size);
    check_hex(data, size);
    check_utf(data, size);
    return 0;
}
