// The usage report against a report server of the test's own: the two
// exchanges, the enciphered field and when nothing is sent at all.
#include "plugin_fixture.h"
#include "report_server.h"
#include "service/service_settings.h"
#include "session/usage_report.h"
#include "tests/support/case_text.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

std::string decode_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// What the report server does: AES-128-CBC, zero IV, no padding removal.
std::string decipher(const std::string& cipher, const std::string& key) {
    unsigned char block[16] = {};
    for (std::size_t i = 0; i < 16 && i < key.size() && key[i] != '\0'; ++i)
        block[i] = static_cast<unsigned char>(key[i]);
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, block, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string plain(cipher.size(), '\0');
    int n = 0, tail = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                      reinterpret_cast<const unsigned char*>(cipher.data()),
                      static_cast<int>(cipher.size()));
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    plain.resize(static_cast<std::size_t>(n + tail));
    return plain;
}

class UsageReport : public ::testing::Test {
  protected:
    void use_url(const std::string& url) {
        service::ServiceSettings s = m_saved;
        s.usage_report_url = url;
        service::ServiceSettings::set_current(s);
    }
    void TearDown() override { service::ServiceSettings::set_current(m_saved); }

    qvtest::PluginHost m_plugin; // the host's cipher and UTF-8 encoder
    service::ServiceSettings m_saved = service::ServiceSettings::current();
};

struct ReportCase {
    const char* name;
    std::u16string email;
    std::u16string action;
    std::string key;
    std::string expected_plain; ///< the report text in UTF-8, before padding
    std::size_t hex_length;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class UsageReportCases : public UsageReport, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(UsageReportCases, FieldIsTheCipherTextInHexFollowedByTheToken) {
    const ReportCase& c = GetParam();
    qvtest::ReportServer server(c.key + "\r\n" + "TOKEN-123");
    use_url(server.url());
    session::send_usage_report(c.action, c.email);

    EXPECT_EQ(server.first_queries(), (std::vector<std::string>{"first"}));
    auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].multipart);
    EXPECT_FALSE(posts[0].has_expect) << "the upload must not wait for 100-continue";
    const std::string& field = posts[0].field;
    ASSERT_GE(field.size(), 9u);
    ASSERT_EQ(field.substr(field.size() - 9), "TOKEN-123");
    const std::string hex = field.substr(0, field.size() - 9);
    EXPECT_EQ(hex.size(), c.hex_length);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;

    std::string expected = c.expected_plain;
    expected.resize(c.hex_length / 2, '\0'); // zero padding to whole blocks
    EXPECT_EQ(decipher(decode_hex(hex), c.key), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageReportCases,
    ::testing::Values(
        ReportCase{"Login", u"a@b.c", u"Login", "0123456789abcdef", "a@b.c,Login", 32},
        ReportCase{"ExactlyOneBlock", u"abcdefg@b.c", u"Sign", "k", "abcdefg@b.c,Sign", 32},
        ReportCase{"SeventeenBytesPadded", u"abcdefgh@b.c", u"Send", "k", "abcdefgh@b.c,Send", 64},
        ReportCase{"LongKeyUsesFirstSixteen", u"a@b.c", u"New", "0123456789abcdefIGNORED",
                   "a@b.c,New", 32},
        ReportCase{"ShortKeyPaddedWithZeros", u"a@b.c", u"New", "short", "a@b.c,New", 32},
        ReportCase{"NonAsciiEmailAsUtf8", u"jörg@b.c", u"Login", "key", "j\xC3\xB6rg@b.c,Login",
                   32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsageReport, EmailOf225UnitsIsReportedAnd226IsNot) {
    qvtest::ReportServer server("key\r\ntoken");
    use_url(server.url());
    const std::u16string at_limit = std::u16string(219, u'a') + u"@b.com"; // 225 units
    ASSERT_EQ(at_limit.size(), 225u);
    session::send_usage_report(u"Login", at_limit);
    EXPECT_EQ(server.posts().size(), 1u);
    session::send_usage_report(u"Login", at_limit + u"m");
    EXPECT_EQ(server.first_queries().size(), 1u) << "no request at all for 226 units";
    EXPECT_EQ(server.posts().size(), 1u);
}

TEST_F(UsageReport, EmptyUrlTurnsTheReportOff) {
    qvtest::ReportServer server("key\r\ntoken");
    use_url("");
    session::send_usage_report(u"Login", u"a@b.c");
    EXPECT_TRUE(server.first_queries().empty());
    EXPECT_TRUE(server.posts().empty());
}

TEST_F(UsageReport, FirstAnswerWithoutSeparatorStillPostsWithAnEmptyToken) {
    qvtest::ReportServer server("onlykey");
    use_url(server.url());
    session::send_usage_report(u"Login", u"a@b.c");
    auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].field.size(), 32u);
    std::string expected = "a@b.c,Login";
    expected.resize(16, '\0');
    EXPECT_EQ(decipher(decode_hex(posts[0].field), "onlykey"), expected);
}

TEST_F(UsageReport, UnreachableServerIsIgnored) {
    std::string url;
    {
        qvtest::ReportServer gone("k\r\nt");
        url = gone.url();
    }
    use_url(url);
    EXPECT_NO_THROW(session::send_usage_report(u"Login", u"a@b.c"));
}

struct SplitCase {
    std::string answer;
    std::string key;
    std::string token;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << qv_test::quoted(c.answer);
}

class SplitFirstAnswer : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFirstAnswer, SplitsAtTheFirstPairOnly) {
    const auto parts = session::split_first_answer(GetParam().answer);
    EXPECT_EQ(parts.key, GetParam().key);
    EXPECT_EQ(parts.token, GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(Answers, SplitFirstAnswer,
                         ::testing::Values(SplitCase{"K\r\nT", "K", "T"},
                                           SplitCase{"K\r\nT\r\nU", "K", "T\r\nU"},
                                           SplitCase{"K\nT", "K\nT", ""}, SplitCase{"", "", ""},
                                           SplitCase{"\r\n", "", ""}));

TEST(KeyBlock, StopsAtAZeroByteAndPadsToSixteen) {
    EXPECT_EQ(session::key_block(std::string("ab\0cd", 5)),
              std::string("ab") + std::string(14, '\0'));
    EXPECT_EQ(session::key_block("0123456789abcdefXYZ"), "0123456789abcdef");
    EXPECT_EQ(session::key_block(""), std::string(16, '\0'));
}

TEST(CollectAnswer, AppendsToTheTargetAndRefusesWithoutOne) {
    std::string target = "x";
    char data[] = "abcdef";
    EXPECT_EQ(session::collect_answer(data, 2, 3, &target), 6u);
    EXPECT_EQ(target, "xabcdef");
    EXPECT_EQ(session::collect_answer(data, 2, 3, nullptr), 0u);
}

} // namespace
