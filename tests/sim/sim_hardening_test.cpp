// The local service as something that runs on a user's machine: its control
// API answers only whoever holds the secret it made, its files are its
// user's alone from the moment they exist, oversized or odd requests cost it
// little, and it ends cleanly however it is told to stop.
#include "sim_process.h"
#include "soap_requests.h"
#include "usage_reports.h"
#include "util.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace qv_test {
namespace {

namespace fs = std::filesystem;

// --- the control API --------------------------------------------------------

struct ControlCase {
    // Also becomes the test's name through the suite's name generator, so it has to be unique in
    // the suite and made of letters, digits or underscores, as googletest requires.
    const char* name;
    // Compared with "GET" in the test; another value is sent as a POST with a JSON body.
    const char* method;
    std::string path;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class SimControlSecret : public ::testing::TestWithParam<ControlCase> {};

TEST_P(SimControlSecret, IsNeededForEveryControlRequest) {
    const ControlCase& c = GetParam();
    SimProcess& sim = SimProcess::shared();
    demo_login(sim); // something for last_body to hand back
    // Path, method and body stay the same over the four calls and the headers alone differ, so a
    // change of status can come from the secret only.
    auto send = [&](std::multimap<std::string, std::string> headers) {
        return std::string(c.method) == "GET"
                   ? sim.https_get(c.path, headers)
                   : sim.https_post(c.path, "{\"kind\":\"delay\",\"count\":0}", "application/json",
                                    headers);
    };
    EXPECT_EQ(send({}).status, 401) << "without the secret";
    EXPECT_EQ(send({{"X-Sim-Control-Secret", "0123456789abcdef"}}).status, 401)
        << "with a wrong secret";
    // The right secret with one character appended. A comparison that looked no further than the
    // length of the real secret would let this through.
    EXPECT_EQ(send({{"X-Sim-Control-Secret", sim.control_secret() + "0"}}).status, 401)
        << "with the secret and more";
    EXPECT_EQ(send({{"X-Sim-Control-Secret", sim.control_secret()}}).status, 200)
        << "with the secret";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimControlSecret,
    ::testing::Values(ControlCase{"Log", "GET", "/_sim/log"},
                      ControlCase{"LastBody", "GET", "/_sim/last_body?operation=Login"},
                      ControlCase{"UsageReports", "GET", "/_sim/usage_reports"},
                      ControlCase{"Faults", "POST", "/_sim/faults"},
                      ControlCase{"Reset", "POST", "/_sim/reset"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks three things on the stored login: the password is gone, its element is still there with a
// placeholder, and the user name is kept. The last two would fail if the service simply stored
// nothing.
TEST(SimControl, TheLastBodyHidesSecretsAsTheLogDoes) {
    SimProcess& sim = SimProcess::shared();
    auto s = sim.settings_for_client();
    ASSERT_EQ(sim.post_soap(kCredentialPath, login_action(),
                            login_request(s, "demo@quarvel.example", "demo-pass-1"))
                  .status,
              200);
    auto body = sim.last_body("Login");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->find("demo-pass-1"), std::string::npos) << *body;
    EXPECT_NE(body->find(">(redacted)</wsse:Password>"), std::string::npos) << *body;
    EXPECT_NE(body->find("demo@quarvel.example"), std::string::npos) << *body;
}

// --- files ------------------------------------------------------------------

TEST(SimFiles, StateAndSecretsAreTheUsersAloneFromTheStart) {
    // An instance of its own, so that the data directory and its mailbox hold what this test
    // caused and nothing from other tests.
    SimProcess sim;
    auto s = sim.settings_for_client();
    // A sign-up, so the mailbox holds a mail.
    HttpResult signed_up = sim.post_soap(
        kAccountPath, new_account_action(),
        new_account_request(s, "private.mail@quarvel.example", "Private Mail", "private-pass-1"),
        {{"X-DocuSign-Authentication", docusign_authentication(s)}});
    ASSERT_EQ(element_text(signed_up.body, "Success"), "true") << signed_up.body;

    // The empty relative path stands for the data directory itself, so the directory's mode is
    // checked as well as those of the files in it.
    std::vector<fs::path> checked;
    for (const char* relative :
         {"", "ca.key", "server.key", "rogue", "rogue/ca.key", "rogue/server.key", "sim.db",
          "requests.log", "mailbox", "control.secret"})
        checked.push_back(fs::path(sim.data_dir()) / relative);
    for (const auto& entry : fs::directory_iterator(fs::path(sim.data_dir()) / "mailbox"))
        checked.push_back(entry.path());
    // The list above adds ten fixed paths, so an eleventh can only be a mailbox entry. Without
    // this check an empty mailbox would pass unnoticed.
    ASSERT_GT(checked.size(), 10u) << "no mail in the mailbox";
    for (const fs::path& path : checked) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask keeps the group and other bits: a mode of 0600 gives 0 and passes, 0644 gives
        // 044 and fails.
        EXPECT_EQ(st.st_mode & 077, 0u)
            << path << " is open to others: mode " << std::oct << (st.st_mode & 0777);
    }
}

// --- sizes ------------------------------------------------------------------

TEST(SimLimits, ARequestLargerThanTheDocumentLimitAllowsIsRefusedUnread) {
    // The limit is lowered to 65536 bytes for this instance, so one mebibyte of document is
    // already far beyond it.
    SimProcess sim(SimProcess::Options{{}, {{"max_document_bytes", 64 * 1024}}});
    DemoLogin d = demo_login(sim);
    // The nine header bytes and 1048576 filler bytes become 1398116 base64 characters, more than
    // twenty times the limit.
    std::string pdf = "%PDF-1.4\n" + std::string(1024 * 1024, 'A');
    HttpResult r =
        sim.post_soap(kApiPath, api_action("CreateEnvelope"),
                      create_envelope_request(d.username, d.password, d.account_id,
                                              sim::base64_encode(pdf), {d.email}, "Demo Signer"));
    // Other refusals come with status 500 too, so the error code and the message below are what
    // identify this one.
    EXPECT_EQ(r.status, 500) << r.error;
    EXPECT_NE(r.body.find("<ErrorCode xmlns=\"http://www.docusign.net/API/3.0\">121</ErrorCode>"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("The request is larger than"), std::string::npos) << r.body;
    auto log = sim.request_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()["status"], 500);
    // Well over a million characters were sent; an entry below 1000 shows that the document did
    // not reach the log.
    EXPECT_LT(log.back()["body"].get<std::string>().size(), 1000u);
}

TEST(SimLimits, ANonXmlBodyIsLoggedAsABoundedPrefix) {
    SimProcess& sim = SimProcess::shared();
    const std::string junk(4 * 1024 * 1024, 'j');
    HttpResult r = sim.post_soap(kApiPath, api_action("CreateEnvelope"), junk);
    EXPECT_EQ(r.status, 500);
    auto log = sim.request_log();
    ASSERT_FALSE(log.empty());
    std::string logged = log.back()["body"];
    // Four mebibytes were sent. The bound of 71680 characters leaves room for a prefix and the
    // note on how much was left out.
    EXPECT_LT(logged.size(), 70 * 1024u);
    EXPECT_TRUE(logged.starts_with("jjjjjjjj")) << logged.substr(0, 100);
    EXPECT_NE(logged.find("bytes not logged"), std::string::npos) << logged.substr(60 * 1024);
}

// --- ending -----------------------------------------------------------------

struct EndingCase {
    const char* name;
    SimProcess::Ending how;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class SimShutdown : public ::testing::TestWithParam<EndingCase> {};

// Under ThreadSanitizer a race while stopping makes the service exit with
// the sanitizer's status instead of 0.
TEST_P(SimShutdown, EndsCleanlyWithStatusZero) {
    // Each case starts its own instance because end() stops it; the shared one is still needed by
    // other tests.
    SimProcess sim;
    demo_login(sim);
    const int status = sim.end(GetParam().how);
    // WEXITSTATUS has a meaning only after a normal exit and WTERMSIG only after a death by
    // signal, so this has to be settled before the status is read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimShutdown,
                         ::testing::Values(EndingCase{"Sigterm", SimProcess::Ending::sigterm},
                                           EndingCase{"Sigint", SimProcess::Ending::sigint},
                                           EndingCase{"StdinClosed",
                                                      SimProcess::Ending::stdin_closed}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- ports --------------------------------------------------------------------

// A second service asked for a port the first holds does not share it (the
// first would then get only some of its connections): it says which port is in
// use, never reports READY, and exits with a failure.
TEST(SimPorts, APortInUseIsRefusedAndNamed) {
    // Has to stay alive through the loop, since it is what keeps the three ports taken.
    SimProcess first;
    struct Case {
        const char* flag;
        int port;
    };
    const Case cases[] = {{"--https-port", first.https_port()},
                          {"--return-port", first.return_port()},
                          {"--report-port", first.report_port()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // All three ports start as 0, which lets the system pick free ones, and then the tested
        // flag is given again with the taken port. This relies on the last value of a repeated
        // flag winning; the other two ports cannot be the cause of a refusal.
        std::vector<std::string> args{"--https-port",  "0", "--return-port", "0",
                                      "--report-port", "0"};
        args.push_back(c.flag);
        args.push_back(std::to_string(c.port));
        const SimRun run = run_sim_to_end(args, std::chrono::seconds(20));
        EXPECT_EQ(run.output.find("READY"), std::string::npos) << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << "still running or killed";
        EXPECT_NE(WEXITSTATUS(run.status), 0);
        EXPECT_NE(run.errors.find("port " + std::to_string(c.port) + " is in use"),
                  std::string::npos)
            << run.errors;
    }
    // The first one still answers.
    EXPECT_EQ(
        first.https_get("/_sim/log", {{"X-Sim-Control-Secret", first.control_secret()}}).status,
        200);
}

// --- usage-report keys ------------------------------------------------------

TEST(SimReportKeys, AKeyNeverRedeemedExpires) {
    // Keys live 600 seconds here. The tests pass the time in with each call, so expiry is reached
    // without waiting.
    sim::UsageReportKeys keys(std::chrono::seconds(600));
    const std::int64_t t0 = 1'000'000;
    auto [old_key, old_token] = keys.issue(t0);
    // At t0 + 601 the first key is 601 seconds old and expired, while this one is 2 seconds old
    // and still good.
    auto [late_key, late_token] = keys.issue(t0 + 599);
    std::string hex;
    // The token is preceded by "00"; a successful redeem hands that leading part back in hex, as
    // checked below.
    EXPECT_FALSE(keys.redeem("00" + old_token, hex, t0 + 601)) << "an expired key was redeemed";
    EXPECT_EQ(keys.pending(), 1u) << "the expired key is still kept";
    EXPECT_EQ(keys.redeem("00" + late_token, hex, t0 + 601), late_key);
    EXPECT_EQ(hex, "00");
    // Keys handed out and never used are dropped as later ones are issued.
    for (int i = 0; i < 50; ++i)
        keys.issue(t0 + 1000);
    // The fifty keys from t0 + 1000 are now 601 seconds old. Issuing one more drops them, which
    // leaves the new key alone.
    keys.issue(t0 + 1601);
    EXPECT_EQ(keys.pending(), 1u);
}

} // namespace
} // namespace qv_test
