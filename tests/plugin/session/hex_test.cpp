#include "session/text_encoding.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct HexCase {
    std::vector<unsigned char> bytes;
    std::string expected;
};

// The input bytes as a list of digit pairs, "{00,AB,FF}".
void PrintTo(const HexCase& c, std::ostream* os) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string list = "{";
    for (const unsigned char b : c.bytes) {
        if (list.size() > 1)
            list += ',';
        list += digits[b >> 4];
        list += digits[b & 0xF];
    }
    *os << list << '}';
}

class HexEncoding : public testing::TestWithParam<HexCase> {};

TEST_P(HexEncoding, GivesUpperCaseDigitPairs) {
    const HexCase& c = GetParam();
    EXPECT_EQ(session::encode_hex_upper(c.bytes.data(), c.bytes.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexEncoding,
    testing::Values(HexCase{{}, ""}, HexCase{{0x00, 0xAB, 0xFF}, "00ABFF"},
                    HexCase{{0x00, 0x00}, "0000"}, HexCase{{0x0F, 0xF0, 0x5A, 0xA5}, "0FF05AA5"},
                    HexCase{{0x12, 0x34, 0x56, 0x78, 0x9C, 0xDE}, "123456789CDE"}));

TEST(HexEncoding, EveryByteValueRoundTrips) {
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    const std::string text = session::encode_hex_upper(all.data(), all.size());
    ASSERT_EQ(text.size(), 512u);
    for (int i = 0; i < 256; ++i) {
        const std::string pair = text.substr(2 * i, 2);
        EXPECT_EQ(std::stoi(pair, nullptr, 16), i) << pair;
        EXPECT_EQ(pair.find_first_of("abcdef"), std::string::npos) << pair;
    }
}

} // namespace
