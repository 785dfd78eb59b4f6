#include "session/text_encoding.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::string utf8_of(const std::u16string& text) {
    const std::unique_ptr<char[]> bytes(session::encode_utf8(text.c_str()));
    return std::string(bytes.get());
}

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

struct Utf8Case {
    const char* name;
    std::u16string text;
    std::string expected_hex;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Encoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Encoding, GivesExpectedBytes) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(hex(utf8_of(c.text)), c.expected_hex) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Encoding,
    testing::Values(Utf8Case{"empty", u"", ""}, Utf8Case{"ascii", u"Ab1", "41 62 31"},
                    Utf8Case{"last_one_byte", u"\u007F", "7F"},
                    Utf8Case{"first_two_byte", u"\u0080", "C2 80"},
                    Utf8Case{"e_acute", u"\u00E9", "C3 A9"},
                    Utf8Case{"last_two_byte", u"\u07FF", "DF BF"},
                    Utf8Case{"first_three_byte", u"\u0800", "E0 A0 80"},
                    Utf8Case{"euro", u"\u20AC", "E2 82 AC"},
                    Utf8Case{"before_surrogates", u"\uD7FF", "ED 9F BF"},
                    Utf8Case{"after_surrogates", u"\uE000", "EE 80 80"},
                    Utf8Case{"last_bmp", u"\uFFFF", "EF BF BF"},
                    // Pairs become one four-byte character.
                    Utf8Case{"pair_grinning_face", u"\xD83D\xDE00", "F0 9F 98 80"},
                    Utf8Case{"lowest_pair", u"\xD800\xDC00", "F0 90 80 80"},
                    Utf8Case{"highest_pair", u"\xDBFF\xDFFF", "F4 8F BF BF"},
                    Utf8Case{"pair_between_ascii", u"a\xD83D\xDE00z", "61 F0 9F 98 80 7A"},
                    // Lone halves become U+FFFD, and what follows them is kept.
                    Utf8Case{"lone_high_at_end", u"a\xD83D", "61 EF BF BD"},
                    Utf8Case{"lone_high_before_ascii", u"\xD83Dz", "EF BF BD 7A"},
                    Utf8Case{"lone_low", u"\xDE00", "EF BF BD"},
                    Utf8Case{"reversed_pair", u"\xDE00\xD83D", "EF BF BD EF BF BD"},
                    Utf8Case{"high_then_pair", u"\xD83D\xD83D\xDE00", "EF BF BD F0 9F 98 80"},
                    Utf8Case{"pair_then_low", u"\xD83D\xDE00\xDE00", "F0 9F 98 80 EF BF BD"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Utf8Encoding, NullTextGivesEmptyText) {
    const std::unique_ptr<char[]> bytes(session::encode_utf8(nullptr));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], '\0');
}

// Strict UTF-8 check: shortest forms only, no surrogate code points, nothing
// above U+10FFFF. Returns the decoded code points, or nothing when invalid.
bool decode_strict_utf8(const std::string& s, std::u32string& out) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, c = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, c = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, c = b0 & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out += c;
        i += 1 + extra;
    }
    return true;
}

// Reference reading of UTF-16 with lone halves replaced by U+FFFD.
std::u32string code_points_of(const std::u16string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out += 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += 0xFFFD;
        } else {
            out += c;
        }
    }
    return out;
}

// Random texts rich in surrogate halves: whatever the plug-in is handed, the
// service receives well-formed UTF-8 carrying the same characters.
TEST(Utf8Encoding, RandomTextsGiveValidUtf8OfTheSameCharacters) {
    std::mt19937 rng(20261230);
    const char16_t samples[] = {u'a',   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800,
                                0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::uniform_int_distribution<int> pick(0, std::size(samples));
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 5000; ++round) {
        std::u16string text;
        for (int n = length(rng); n > 0; --n) {
            const int k = pick(rng);
            text += k < static_cast<int>(std::size(samples))
                        ? samples[k]
                        : static_cast<char16_t>(1 + rng() % 0xFFFF);
        }
        const std::string bytes = utf8_of(text);
        std::u32string decoded;
        ASSERT_TRUE(decode_strict_utf8(bytes, decoded)) << hex(bytes);
        ASSERT_EQ(decoded, code_points_of(text)) << hex(bytes);
    }
}

} // namespace
