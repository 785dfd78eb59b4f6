// Faults the local service produces on purpose when a test arms them.
#include "sim_process.h"
#include "soap_requests.h"

#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>

namespace qv_test {
namespace {

/// A Login exchange with a client that gives up after `read_timeout_ms`.
HttpResult login_with_timeout(const SimProcess& sim, int read_timeout_ms) {
    httplib::SSLClient cli("localhost", sim.https_port());
    // The client checks the service's certificate against the test CA file, so the TLS handshake
    // must succeed before any Login is sent.
    cli.set_ca_cert_path(sim.ca_file().c_str());
    cli.enable_server_certificate_verification(true);
    // This limits each wait for more bytes, not the whole exchange, so a slow answer that keeps
    // sending data can take longer than the limit.
    cli.set_read_timeout(std::chrono::milliseconds(read_timeout_ms));
    httplib::Headers h{{"SOAPAction", login_action()}};
    auto r =
        cli.Post(kCredentialPath, h,
                 login_request(sim.settings_for_client(), "demo@quarvel.example", "demo-pass-1"),
                 "text/xml; charset=utf-8");
    HttpResult out;
    if (r) {
        out.status = r->status;
        out.body = r->body;
    } else {
        // Only the error text is set here. The status keeps its initial value, which the stall and
        // reset tests expect to be 0.
        out.error = httplib::to_string(r.error());
    }
    return out;
}

// All tests share one service process, so a fault left armed would hit a later test's request.
// Faults are therefore cleared both before and after each test.
class SimFaults : public ::testing::Test {
  protected:
    void SetUp() override { sim().reset_faults(); }
    void TearDown() override { sim().reset_faults(); }
    static SimProcess& sim() { return SimProcess::shared(); }
    HttpResult login() { return login_with_timeout(sim(), 30000); }
    /// The last log line of an operation.
    nlohmann::json last_logged(const std::string& operation) {
        auto log = sim().request_log();
        // Walks from the newest entry back, so earlier logins by other tests in the shared log are
        // not picked up.
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if ((*it)["operation"] == operation)
                return *it;
        // A null value makes a lookup such as ["fault"] compare unequal, so the expectation fails
        // instead of throwing.
        return {};
    }
};

TEST_F(SimFaults, DelayThenAnswersNormally) {
    sim().arm_fault("delay", 1, "Login", 200);
    HttpResult r = login();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<AccountID>"), std::string::npos);
    // Status and body look like those of an ordinary login, so the log entry is what shows the
    // fault was applied.
    EXPECT_EQ(last_logged("Login")["fault"], "delay");
}

TEST_F(SimFaults, StallSendsPartOfTheAnswerThenNothingUntilTheClientGivesUp) {
    sim().arm_fault("stall", 1, "Login");
    // The short limit ends the stalled read soon; login() would wait 30000 ms. A body cut off
    // midway counts as an error, so no status is reported.
    HttpResult r = login_with_timeout(sim(), 700);
    EXPECT_EQ(r.status, 0) << "a stalled answer completed: " << r.body;
    // The service is free again for the next client.
    EXPECT_EQ(login().status, 200);
}

TEST_F(SimFaults, ResetClosesTheConnectionWithoutAnAnswer) {
    sim().arm_fault("reset", 1, "Login");
    HttpResult r = login();
    EXPECT_EQ(r.status, 0) << r.body;
    EXPECT_EQ(last_logged("Login")["fault"], "reset");
    EXPECT_EQ(login().status, 200) << "the fault was armed for one request only";
}

TEST_F(SimFaults, Status500WithReasonCarriesAttributesOnErrorReason) {
    sim().arm_fault("status500_with_reason", 1, "Login");
    HttpResult r = login();
    EXPECT_EQ(r.status, 500);
    // The start tag holds attributes besides its namespace, and a text follows.
    auto start = r.body.find("<ErrorReason ");
    ASSERT_NE(start, std::string::npos) << r.body;
    std::string tag = r.body.substr(start, r.body.find('>', start) - start);
    EXPECT_NE(tag.find("xml:lang=\""), std::string::npos) << tag;
    auto text_end = r.body.find("</ErrorReason>", start);
    ASSERT_NE(text_end, std::string::npos);
    // start + tag.size() is the index of '>', and one more is where the text begins. For
    // <ErrorReason a="b">x</ErrorReason> at 0, the tag has 18 characters, the text begins at 19
    // and ends at 20; with no text both would be 19.
    EXPECT_GT(text_end, start + tag.size() + 1) << "the reason has no text";
}

TEST_F(SimFaults, Status500WithoutReasonHasNoErrorReason) {
    sim().arm_fault("status500_without_reason", 1, "Login");
    HttpResult r = login();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body.find("ErrorReason"), std::string::npos) << r.body;
}

TEST_F(SimFaults, Status200WithoutResultLacksTheResultElement) {
    sim().arm_fault("status200_without_result", 1, "Login");
    HttpResult r = login();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<LoginResponse"), std::string::npos) << r.body;
    // The bare name matches opening and closing tags alike, and it is not a part of
    // "LoginResponse".
    EXPECT_EQ(r.body.find("LoginResult"), std::string::npos) << r.body;
}

TEST_F(SimFaults, OversizedPutsTheResultPastTheFirst6000Bytes) {
    sim().arm_fault("oversized", 1, "Login");
    HttpResult r = login();
    EXPECT_EQ(r.status, 200);
    EXPECT_GT(r.body.size(), 6000u);
    auto at = r.body.find("<LoginResult>");
    ASSERT_NE(at, std::string::npos);
    // Total size alone would also pass with padding after the result, so the position of the
    // element is checked too.
    EXPECT_GT(at, 6000u);
}

TEST_F(SimFaults, AFaultForOneOperationLeavesOthersAlone) {
    sim().arm_fault("status500_without_reason", 2, "CreateEnvelope");
    // This runs while the CreateEnvelope fault is armed, and must neither suffer it nor use it up.
    EXPECT_EQ(login().status, 200);
    DemoLogin d = demo_login(sim());
    HttpResult r = sim().post_soap(kApiPath, api_action("CreateEnvelope"),
                                   create_envelope_request(d.username, d.password, d.account_id,
                                                           sample_pdf_base64(), {d.email}, "x"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body.find("ErrorReason"), std::string::npos);
}

TEST_F(SimFaults, ResetClearsArmedFaults) {
    // No operation is named, and the count of 5 exceeds the single login below, so that login
    // succeeds only if the reset cleared the fault.
    sim().arm_fault("reset", 5);
    sim().reset_faults();
    EXPECT_EQ(login().status, 200);
}

TEST_F(SimFaults, AnUnknownKindIsRefused) {
    EXPECT_THROW(sim().arm_fault("explode"), std::runtime_error);
}

} // namespace
} // namespace qv_test
