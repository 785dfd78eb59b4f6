// The usage-report server: key and token, then an enciphered report.
#include "sim_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

namespace qv_test {
namespace {

/// AES-128-CBC, zero IV, zero padding, upper-case hex: the report's form.
std::string encipher(const std::string& text, const std::string& key) {
    std::string padded = text;
    // Rounds up to whole 16-byte blocks: 16 stays 16, 17 becomes 32, and the added bytes are zero.
    padded.resize((text.size() + 15) / 16 * 16, '\0');
    // At most 16 bytes of the key are used, and a shorter key leaves the rest of the block zero.
    unsigned char key_block[16] = {};
    for (std::size_t i = 0; i < key.size() && i < 16; ++i)
        key_block[i] = static_cast<unsigned char>(key[i]);
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key_block, iv);
    // OpenSSL's own padding would hold back data for a final block. With it off and whole blocks
    // as input, the one update call writes everything.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(padded.size(), '\0');
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(padded.data()),
                      static_cast<int>(padded.size()));
    EVP_CIPHER_CTX_free(ctx);
    static const char* hex = "0123456789ABCDEF";
    std::string h;
    // Read as unsigned, so that the shift cannot give a negative index. A byte 0xAF becomes `AF`.
    for (unsigned char c : out) {
        h += hex[c >> 4];
        h += hex[c & 15];
    }
    return h;
}

// Gives the HTTP status, or 0 when no answer arrived.
int post_report(const SimProcess& sim, const std::string& value) {
    httplib::Client cli("127.0.0.1", sim.report_port());
    httplib::MultipartFormDataItems form{{"v", value, "", ""}};
    auto r = cli.Post("/desktop/reader/docusign.php", form);
    return r ? r->status : 0;
}

TEST(SimUsageReports, AReportRoundTripsAndItsTokenWorksOnce) {
    SimProcess& sim = SimProcess::shared();
    HttpResult first =
        SimProcess::http_get(sim.report_port(), "/desktop/reader/docusign.php?do=first");
    ASSERT_EQ(first.status, 200);
    auto sep = first.body.find("\r\n");
    ASSERT_NE(sep, std::string::npos) << first.body;
    // The answer is the key, a line break and the token: 16 + 2 + 32 characters.
    std::string key = first.body.substr(0, sep), token = first.body.substr(sep + 2);
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(token.size(), 32u);

    // 16 bytes exactly: no padding block.
    std::string value = encipher("a@quarvel.ex,New", key) + token;
    EXPECT_EQ(post_report(sim, value), 200);
    EXPECT_EQ(post_report(sim, value), 400) << "a token works once";

    nlohmann::json reports = sim.usage_reports();
    ASSERT_FALSE(reports.empty());
    // The shared process may hold reports of earlier tests, so only the newest is looked at.
    const auto& last = reports.back();
    EXPECT_EQ(last["email"], "a@quarvel.ex");
    EXPECT_EQ(last["action"], "New");
    EXPECT_FALSE(last["headers"].contains("Expect"));
    EXPECT_TRUE(last["headers"].contains("Content-Type"));

    // The log names each exchange's status as the client saw it.
    std::vector<int> statuses;
    for (const auto& line : sim.request_log())
        if (line["server"] == "report")
            statuses.push_back(line["status"]);
    ASSERT_GE(statuses.size(), 3u);
    // Just the last three entries are compared, for the same reason: the key request, the accepted
    // report and its repeat.
    EXPECT_EQ(std::vector<int>(statuses.end() - 3, statuses.end()),
              (std::vector<int>{200, 200, 400}));
}

TEST(SimUsageReports, ALongerReportIsDecipheredWithoutItsPadding) {
    SimProcess& sim = SimProcess::shared();
    HttpResult first =
        SimProcess::http_get(sim.report_port(), "/desktop/reader/docusign.php?do=first");
    auto sep = first.body.find("\r\n");
    ASSERT_NE(sep, std::string::npos);
    // The address contains a comma, so the action must be split off at the last one. With `,Sign`
    // the text has 39 bytes and gets 9 zero bytes, which must not end up in the action.
    std::string email = "someone.with,comma@quarvel.example";
    EXPECT_EQ(post_report(sim, encipher(email + ",Sign", first.body.substr(0, sep)) +
                                   first.body.substr(sep + 2)),
              200);
    const auto reports = sim.usage_reports();
    EXPECT_EQ(reports.back()["email"], email);
    EXPECT_EQ(reports.back()["action"], "Sign");
}

TEST(SimUsageReports, AnUnknownTokenIsRefused) {
    SimProcess& sim = SimProcess::shared();
    // Well-formed except that the server never gave out this token.
    EXPECT_EQ(post_report(sim, encipher("x@y.z,Login", "0123456789abcdef") +
                                   "00000000000000000000000000000000"),
              400);
}

} // namespace
} // namespace qv_test
