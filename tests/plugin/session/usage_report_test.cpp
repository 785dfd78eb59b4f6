// The usage report against a report server of the test's own: the two
// exchanges, the enciphered field and when nothing is sent at all.
#include "plugin_fixture.h"
#include "report_server.h"
#include "service/service_settings.h"
#include "session/usage_report.h"
#include "tests/support/case_text.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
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

using std::chrono::milliseconds;
using std::chrono::seconds;

// Holds a server's answer back until opened (or a generous deadline passes).
class Gate {
  public:
    ~Gate() { open(); }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    bool wait(milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

class UsageReport : public ::testing::Test {
  protected:
    /// Sends a report and waits until the sender is done with it.
    void report(std::u16string_view action, std::u16string_view email) {
        session::send_usage_report(action, email);
        ASSERT_TRUE(session::wait_for_usage_reports(seconds(20)));
    }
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
    report(c.action, c.email);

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
    report(u"Login", at_limit);
    EXPECT_EQ(server.posts().size(), 1u);
    report(u"Login", at_limit + u"m");
    EXPECT_EQ(server.first_queries().size(), 1u) << "no request at all for 226 units";
    EXPECT_EQ(server.posts().size(), 1u);
}

TEST_F(UsageReport, EmptyUrlTurnsTheReportOff) {
    qvtest::ReportServer server("key\r\ntoken");
    use_url("");
    report(u"Login", u"a@b.c");
    EXPECT_TRUE(server.first_queries().empty());
    EXPECT_TRUE(server.posts().empty());
}

TEST_F(UsageReport, FirstAnswerWithoutSeparatorStillPostsWithAnEmptyToken) {
    qvtest::ReportServer server("onlykey");
    use_url(server.url());
    report(u"Login", u"a@b.c");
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
    EXPECT_NO_THROW(report(u"Login", u"a@b.c"));
}

// A report server that does not answer must not hold whoever made the report:
// the call returns while the server still sits on the first exchange.
TEST_F(UsageReport, TheCallerDoesNotWaitForTheServer) {
    Gate gate;
    std::atomic<bool> released_in_time{false};
    qvtest::ReportServer server("", [&](httplib::Response& res) {
        released_in_time = gate.wait(seconds(5));
        res.set_content("key\r\ntoken", "text/plain");
    });
    use_url(server.url());
    session::send_usage_report(u"Login", u"a@b.c");
    gate.open();
    ASSERT_TRUE(session::wait_for_usage_reports(seconds(20)));
    EXPECT_TRUE(released_in_time) << "the caller was held until the server gave up";
    EXPECT_EQ(server.posts().size(), 1u);
}

TEST_F(UsageReport, ReportsLeaveInTheOrderTheyWereMade) {
    qvtest::ReportServer server("0123456789abcdef\r\nT");
    use_url(server.url());
    const std::u16string actions[] = {u"Login", u"Sign", u"Send", u"New", u"Login"};
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        const std::u16string email =
            u"m" + std::u16string(1, u'0' + static_cast<char16_t>(i)) + u"@b.c";
        session::send_usage_report(actions[i], email);
        std::string plain =
            "m" + std::to_string(i) + "@b.c," + std::string(actions[i].begin(), actions[i].end());
        plain.resize((plain.size() + 15) / 16 * 16, '\0');
        expected.push_back(plain);
    }
    ASSERT_TRUE(session::wait_for_usage_reports(seconds(20)));
    std::vector<std::string> seen;
    for (const auto& post : server.posts())
        seen.push_back(
            decipher(decode_hex(post.field.substr(0, post.field.size() - 1)), "0123456789abcdef"));
    EXPECT_EQ(seen, expected);
}

// A server that streams without end: only the start of its answer is kept and
// the client stops reading; the report still goes out with the token it got.
TEST_F(UsageReport, AnEndlessFirstAnswerIsCutShort) {
    std::atomic<std::size_t> sent{0};
    qvtest::ReportServer server("", [&](httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            static const std::string head = "0123456789abcdef\r\nTOKEN";
            static const std::string chunk(64 * 1024, 'x');
            const std::string& piece = sent == 0 ? head : chunk;
            if (sent > (std::size_t(1) << 30) || !sink.write(piece.data(), piece.size())) {
                sink.done();
                return false;
            }
            sent += piece.size();
            return true;
        });
    });
    use_url(server.url());
    report(u"Login", u"a@b.c");
    auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].field.substr(32).starts_with("TOKENxxx"));
    EXPECT_LE(posts[0].field.size(), 32u + 8192u);
    EXPECT_LT(sent.load(), std::size_t(64) << 20);
}

// At unload the sender ends within its bound even while a report hangs, and a
// later report starts a new one.
TEST_F(UsageReport, StoppingEndsTheSenderWhileAReportHangs) {
    Gate gate;
    qvtest::ReportServer silent("", [&](httplib::Response& res) {
        gate.wait(seconds(30));
        res.set_content("k\r\nt", "text/plain");
    });
    use_url(silent.url());
    session::send_usage_report(u"Login", u"a@b.c");
    session::send_usage_report(u"Sign", u"a@b.c");
    EXPECT_TRUE(session::stop_usage_reports(seconds(5)));
    EXPECT_TRUE(session::wait_for_usage_reports(milliseconds(0)));
    gate.open();

    qvtest::ReportServer later("k\r\nt");
    use_url(later.url());
    report(u"Send", u"a@b.c");
    EXPECT_EQ(later.posts().size(), 1u);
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

} // namespace
