/*
 * Checks the Base64 encoders in two ways: against fixed vectors, and against what OpenSSL produces
 * for the same bytes. Each encoding path is wrapped in one function signature, so a single
 * parameterised suite runs the same tests over all of them. Input bytes sit directly before an
 * inaccessible page and the output is followed by filler, so `check` notices access past either
 * end as well as wrong text. Paths the processor cannot run are skipped before the test body
 * starts.
 */
#include "session/text_encoding.h"
#include "tests/support/case_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

std::string openssl_base64(const unsigned char* bytes, std::size_t count) {
    // EVP_EncodeBlock also writes a terminating NUL that its return value leaves out. For 4 bytes
    // the buffer has 9 characters, n is 8, and the resize drops the ninth.
    std::string out(session::base64_length(count) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes,
                                  static_cast<int>(count));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

struct KnownCase {
    // Measured with strlen, so a vector containing a zero byte would be cut short there.
    const char* input;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// output.
void PrintTo(const KnownCase& c, std::ostream* os) {
    *os << qv_test::quoted(c.input);
}

class Base64Known : public testing::TestWithParam<KnownCase> {};

TEST_P(Base64Known, MatchesTheStandardsVectors) {
    const KnownCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.input);
    EXPECT_EQ(session::encode_base64(bytes, std::strlen(c.input)), c.expected);
}

// RFC 4648 section 10, plus both characters above "9".
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Known,
                         testing::Values(KnownCase{"", ""}, KnownCase{"f", "Zg=="},
                                         KnownCase{"fo", "Zm8="}, KnownCase{"foo", "Zm9v"},
                                         KnownCase{"foob", "Zm9vYg=="},
                                         KnownCase{"fooba", "Zm9vYmE="},
                                         KnownCase{"foobar", "Zm9vYmFy"},
                                         KnownCase{"\xFB\xFF\xBF", "+/+/"}));

// Input that ends right at an inaccessible page, so an encoder reading one byte
// past its input crashes the test instead of passing by luck.
class GuardedInput {
  public:
    explicit GuardedInput(std::size_t count) : m_count(count) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages. With 4096-byte pages, 200 bytes take one data page plus the
        // guard page, and the data starts at offset 3896. A count of 0 gives no data page, so
        // data() points at the guard page itself and even one read crashes.
        const std::size_t data_pages = (count + page - 1) / page;
        m_size = (data_pages + 1) * page;
        m_base = static_cast<unsigned char*>(
            ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // mmap reports failure with MAP_FAILED, not null. Turning it into null lets ok() and the
        // destructor share one test; callers check ok() before they touch data().
        if (m_base == MAP_FAILED) {
            m_base = nullptr;
            return;
        }
        ::mprotect(m_base + data_pages * page, page, PROT_NONE);
        m_data = m_base + data_pages * page - count;
    }
    // A copy would unmap the same pages a second time.
    GuardedInput(const GuardedInput&) = delete;
    GuardedInput& operator=(const GuardedInput&) = delete;
    ~GuardedInput() {
        if (m_base != nullptr)
            ::munmap(m_base, m_size);
    }
    bool ok() const { return m_base != nullptr; }
    unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_count; }

  private:
    std::size_t m_count;
    std::size_t m_size = 0;
    unsigned char* m_base = nullptr;
    unsigned char* m_data = nullptr;
};

using EncodeFn = std::size_t (*)(const unsigned char*, std::size_t, char*);

// `available` is asked before `encode` is called, because running instructions the processor lacks
// would kill the whole test program.
struct EncoderCase {
    const char* name;
    EncodeFn encode;
    bool (*available)();
};

void PrintTo(const EncoderCase& c, std::ostream* os) {
    *os << c.name;
}

bool always() {
    return true;
}

// Fits the string-returning function to EncodeFn. Exactly text.size() characters are copied,
// without a terminator, so the filler behind the output stays intact.
std::size_t via_string(const unsigned char* bytes, std::size_t count, char* out) {
    const std::string text = session::encode_base64(bytes, count);
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

class Base64Encoder : public testing::TestWithParam<EncoderCase> {
  protected:
    void SetUp() override {
        // A skip raised in SetUp keeps GoogleTest from running the test body, so the encoder is
        // not entered.
        if (!GetParam().available())
            GTEST_SKIP() << "processor lacks " << GetParam().name;
    }

    // Encodes guarded input into a buffer with a canary tail and compares with
    // OpenSSL; reports the first difference's position.
    void check(const GuardedInput& input) {
        const std::size_t expected_length = session::base64_length(input.size());
        // The filler 0x7E is "~", which is outside the Base64 alphabet, so any encoded character
        // written there shows up.
        std::string out(expected_length + 64, '\x7E');
        const std::size_t n = GetParam().encode(input.data(), input.size(), out.data());
        // Ends only this call of check(), not the caller's loop, and keeps a wrong count away from
        // the comparisons below.
        ASSERT_EQ(n, expected_length) << "length " << input.size();
        EXPECT_EQ(out.substr(expected_length), std::string(64, '\x7E'))
            << "wrote past the end for length " << input.size();
        const std::string expected = openssl_base64(input.data(), input.size());
        const std::string got = out.substr(0, n);
        if (got != expected) {
            std::size_t at = 0;
            // Four output characters come from three input bytes, so a difference at output 32
            // points to the group starting at input byte 24.
            while (at < got.size() && got[at] == expected[at])
                ++at;
            FAIL() << "length " << input.size() << ": first difference at output " << at;
        }
    }

    // The fixed seed and a new fixture for each test give every encoder the same bytes on every
    // run, so a failure can be repeated.
    std::mt19937 m_rng{4648};
};

TEST_P(Base64Encoder, MatchesOpenSslOnEveryShortLength) {
    for (std::size_t count = 0; count <= 200; ++count) {
        // Mapped anew for each count, because the data has to end exactly at the guard page.
        GuardedInput input(count);
        ASSERT_TRUE(input.ok());
        for (std::size_t i = 0; i < count; ++i)
            input.data()[i] = static_cast<unsigned char>(m_rng());
        check(input);
        // Runs of 0xFF give the sextet 63 ("/") and its neighbours in every
        // lane position, which random bytes rarely do.
        for (std::size_t i = 0; i < count; ++i)
            input.data()[i] = static_cast<unsigned char>(i % 3 == 0 ? 0xFF : i * 37);
        check(input);
    }
}

TEST_P(Base64Encoder, MatchesOpenSslOnLargeInputsWithEveryTail) {
    std::uniform_int_distribution<std::size_t> size(1000, 3 * 1024 * 1024);
    std::vector<std::size_t> counts = {1024 * 1024, 1024 * 1024 + 1, 1024 * 1024 + 2,
                                       3 * 1024 * 1024};
    for (int i = 0; i < 6; ++i)
        counts.push_back(size(m_rng));
    for (const std::size_t base : counts) {
        for (std::size_t tail = 0; tail < 3; ++tail) {
            // Rounds down to a multiple of 3 and adds the tail: 1048576 becomes 1048575, 1048576
            // and 1048577, which end in no, two and one padding characters.
            const std::size_t count = base - base % 3 + tail;
            GuardedInput input(count);
            ASSERT_TRUE(input.ok());
            for (std::size_t i = 0; i < count; ++i)
                input.data()[i] = static_cast<unsigned char>(m_rng());
            check(input);
        }
    }
}

TEST_P(Base64Encoder, UnalignedOutputIsFine) {
    GuardedInput input(1000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input.data()[i] = static_cast<unsigned char>(m_rng());
    const std::string expected = openssl_base64(input.data(), input.size());
    // The offsets give 31 consecutive start addresses, so a store that demands 16- or 32-byte
    // alignment would fault. The buffer has no spare room behind the text.
    for (std::size_t offset = 1; offset < 32; ++offset) {
        std::string out(offset + expected.size(), '\0');
        GetParam().encode(input.data(), input.size(), out.data() + offset);
        EXPECT_EQ(out.substr(offset), expected) << "offset " << offset;
    }
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, Base64Encoder,
    testing::Values(
        EncoderCase{"scalar", session::detail::encode_base64_scalar, always},
        EncoderCase{"ssse3", session::detail::encode_base64_ssse3, session::detail::cpu_has_ssse3},
        EncoderCase{"avx2", session::detail::encode_base64_avx2, session::detail::cpu_has_avx2},
        EncoderCase{"chosen", session::encode_base64_into, always},
        EncoderCase{"string", via_string, always}),
    [](const testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

// 100000 bytes make 33334 groups and so 133336 characters; line breaks of the kind MIME encoders
// insert would fail both checks.
TEST(Base64Text, LongInputIsOneLine) {
    const std::vector<unsigned char> bytes(100000, 0xA5);
    const std::string text = session::encode_base64(bytes.data(), bytes.size());
    EXPECT_EQ(text.size(), session::base64_length(bytes.size()));
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

} // namespace
