// The Sign sequence against a service that fails at each of its four
// exchanges in every way a network or a service can: the session tab ends
// with the message meant for that failure, within the limit that applies,
// nothing hangs, the log names the cause of a connection failure, and no
// password appears in the log or on screen.
#include "platform/utf8.h"
#include "session/job.h"
#include "session/lost_envelopes.h"
#include "session/session_job.h"
#include "session_fixture.h"
#include "tests/support/fault_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qv_test::Fault;
using qv_test::FaultServer;
using Clock = std::chrono::steady_clock;

constexpr char kPassword[] = "row-pass-Zq81";
constexpr int kStallMs = 400;
constexpr int kDeadlineMs = 1500;
// What a loaded machine (or a sanitizer build) may add to any limit.
constexpr auto kMargin = 2500ms;

const char* const kSequence[] = {"Login", "CreateEnvelope", "SendEnvelope",
                                 "RequestRecipientToken"};

// Everything the plug-in writes to its log (stderr) while it lives; what was
// caught is passed on to the real stderr afterwards so a failing run shows it.
class LogCapture {
  public:
    LogCapture() {
        char path[] = "/tmp/qv-log-XXXXXX";
        m_fd = ::mkstemp(path);
        m_path = path;
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_fd, 2);
    }
    ~LogCapture() { finish(); }
    std::string finish() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
            std::ifstream in(m_path);
            std::stringstream text;
            text << in.rdbuf();
            m_text = text.str();
            ::close(m_fd);
            ::unlink(m_path.c_str());
            std::fputs(m_text.c_str(), stderr);
        }
        return m_text;
    }

  private:
    int m_fd = -1;
    int m_saved = -1;
    std::string m_path;
    std::string m_text;
};

enum class Shown {
    connection_lost, ///< "Internet connection lost. "
    reason,          ///< the service's reason, decoded
    quoted_answer,   ///< the whole error answer and the unsupported-characters note
    no_reason,       ///< the text naming the status
    no_result,       ///< the text naming the missing result
};

struct Row {
    std::size_t step; ///< index into kSequence
    Fault fault;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << kSequence[r.step] << "/" << qv_test::fault_name(r.fault);
}

bool breaks_the_connection(Fault f) {
    switch (f) {
    case Fault::refused:
    case Fault::unknown_certificate:
    case Fault::reset:
    case Fault::stall:
    case Fault::trickle:
    case Fault::no_status_line:
    case Fault::plain_http:
        return true;
    case Fault::none:
    case Fault::status500_with_reason:
    case Fault::status500_without_reason:
    case Fault::status200_without_result:
    case Fault::oversized:
    case Fault::truncated_xml:
        return false;
    }
    return false;
}

// The request of the failing exchange reached the server.
bool request_arrives(Fault f) {
    return f != Fault::refused && f != Fault::unknown_certificate && f != Fault::plain_http;
}

Shown designed(const Row& r) {
    if (breaks_the_connection(r.fault))
        return Shown::connection_lost;
    const std::string_view op = kSequence[r.step];
    if (op == "Login") // every refusal of the login is the invalid-credentials text
        return Shown::connection_lost;
    switch (r.fault) {
    case Fault::status500_with_reason:
        return Shown::reason;
    case Fault::status500_without_reason:
        return op == "CreateEnvelope" ? Shown::quoted_answer : Shown::no_reason;
    default:
        return Shown::no_result;
    }
}

std::u16string designed_text(const Row& r) {
    const std::string_view op = kSequence[r.step];
    switch (designed(r)) {
    case Shown::connection_lost:
        return u"Internet connection lost. ";
    case Shown::reason:
        return u"DocuSign: Injected & <reason>";
    case Shown::quoted_answer:
        return u"DocuSign: " + platform::to_utf16(qv_test::soap_fault_without_reason()) +
               u". There may be some characters cannot be supported. Please check.";
    case Shown::no_reason:
        return u"DocuSign: DocuSign could not complete the request (HTTP status 500) and gave "
               u"no reason.";
    case Shown::no_result:
        break;
    }
    const char16_t* what = op == "CreateEnvelope" ? u"envelope ID"
                           : op == "SendEnvelope" ? u"user name"
                                                  : u"signing address";
    return u"DocuSign: The DocuSign answer holds no " + std::u16string(what) + u".";
}

// How long the failure may take: the stall limit, the exchange's deadline, or
// (for everything that fails at once) the connect limit at most.
std::chrono::milliseconds bound(const Row& r) {
    switch (r.fault) {
    case Fault::stall:
        return std::chrono::milliseconds(kStallMs);
    case Fault::trickle:
        return std::chrono::milliseconds(kDeadlineMs);
    default:
        return 1000ms;
    }
}

std::vector<Row> rows() {
    const Fault faults[] = {Fault::refused,
                            Fault::unknown_certificate,
                            Fault::reset,
                            Fault::stall,
                            Fault::trickle,
                            Fault::status500_with_reason,
                            Fault::status500_without_reason,
                            Fault::status200_without_result,
                            Fault::oversized,
                            Fault::truncated_xml,
                            Fault::no_status_line,
                            Fault::plain_http};
    std::vector<Row> all;
    for (std::size_t step = 0; step < std::size(kSequence); ++step)
        for (Fault f : faults)
            all.push_back({step, f});
    return all;
}

// What one run of the Sign sequence left behind.
struct SignRun {
    bool ended = false; ///< the job ended, and a box was shown or the address handed over
    std::chrono::milliseconds took{};
    std::vector<qvhost::RecordedMessageBox> boxes;
    std::string log;
    std::vector<session::UploadTick> ticks;  ///< the progress the waiting page was shown
    bool tab_open = false;                   ///< the session tab, once the run ended
    std::chrono::milliseconds after_close{}; ///< from the tab closing to the run's end
};

class SignSequence : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::headless::reset();
        session::lost_envelopes().forget_all();
        m_document = qvtest::sample_pdf("fault-row.pdf");
        m_host_document = m_plugin.host().open_document(m_document);
        ASSERT_NE(m_host_document, nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(qvtest::wait_for_jobs());
        session::session_state().upload_in_progress = false;
        session::session_state().session_tab_open = false;
    }

    static service::ServiceSettings settings_for(const FaultServer& server) {
        service::ServiceSettings s = qvtest::loopback_settings(server.port());
        s.ca_file = server.ca_file();
        s.connect_timeout_ms = 2000;
        s.create_envelope_connect_timeout_ms = 2000;
        s.stall_timeout_ms = kStallMs;
        s.exchange_timeout_ms = kDeadlineMs;
        s.create_envelope_timeout_ms = kDeadlineMs;
        return s;
    }

    /// Runs the Sign session's job for the member on a session tab, with `settings`
    /// in force, until its box is shown or `limit` passed.
    SignRun run_sign(const service::ServiceSettings& settings, std::chrono::milliseconds limit,
                     const std::filesystem::path& document = {}) {
        qvtest::ScopedSettings scoped(settings);
        qvtest::SessionTab tab =
            qvtest::open_session_view(m_plugin, true, u"/qv/docusign/transfer.html",
                                      reinterpret_cast<QvDocument*>(m_host_document));
        session::SessionRequest request;
        request.kind = session::SessionKind::sign;
        request.email = session::make_shared_secret(FaultServer::kEmail);
        request.password = session::make_shared_secret(kPassword);
        request.document_path =
            platform::to_utf16((document.empty() ? m_document : document).string());
        request.subject = u"fault-row.pdf";
        session::session_state().upload_in_progress = true;
        session::session_state().session_tab_open = true;
        platform::drain_posted_messages();

        SignRun run;
        LogCapture capture;
        // Boxes of an earlier run in the same test are not this run's.
        const std::size_t earlier_boxes = m_plugin.boxes().size();
        const auto start = Clock::now();
        tab.view->start_session(std::move(request));
        std::optional<Clock::time_point> closed_at;
        run.ended = qvtest::wait_for(
            [&] {
                if (!closed_at && !qvtest::tab_is_open(m_plugin, tab.tab))
                    closed_at = Clock::now();
                else if (!closed_at)
                    run.ticks = tab.view->upload_ticks();
                return session::running_jobs() == 0 &&
                       (m_plugin.boxes().size() > earlier_boxes ||
                        !session::session_state().upload_in_progress);
            },
            limit);
        run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (closed_at)
            run.after_close =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *closed_at);
        run.tab_open = qvtest::tab_is_open(m_plugin, tab.tab);
        run.log = capture.finish();
        run.boxes = m_plugin.boxes();
        run.boxes.erase(run.boxes.begin(),
                        run.boxes.begin() + static_cast<std::ptrdiff_t>(earlier_boxes));
        return run;
    }

    /// No password of the member or of the plug-in in the log or on screen.
    static void expect_no_secret(const SignRun& run, const service::ServiceSettings& settings) {
        for (const std::string& secret :
             {std::string(kPassword), settings.login_api_password, settings.distributor_password}) {
            EXPECT_EQ(run.log.find(secret), std::string::npos) << "a password in the log";
            for (const auto& box : run.boxes)
                EXPECT_EQ(platform::to_utf8(box.text).find(secret), std::string::npos)
                    << "a password on screen";
        }
    }

    qvtest::PluginHost m_plugin;
    std::filesystem::path m_document;
    qvhost::Document* m_host_document = nullptr;
};

class SignFaults : public SignSequence, public ::testing::WithParamInterface<Row> {};

TEST_P(SignFaults, EachEndsInItsMessageWithinItsBoundAndShowsNoSecret) {
    const Row& row = GetParam();
    FaultServer server(row.step, row.fault);
    const service::ServiceSettings settings = settings_for(server);
    const SignRun run = run_sign(settings, bound(row) + kMargin + 10s);
    ASSERT_TRUE(run.ended) << "no message box";

    EXPECT_LT(run.took, bound(row) + kMargin) << run.took.count() << " ms";
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(platform::to_utf8(run.boxes[0].text), platform::to_utf8(designed_text(row)));

    std::vector<std::string> expected(kSequence, kSequence + row.step);
    if (request_arrives(row.fault))
        expected.push_back(kSequence[row.step]);
    EXPECT_EQ(server.operations(), expected);

    if (breaks_the_connection(row.fault)) {
        // The cause is in the log: which exchange, where, and why.
        EXPECT_NE(run.log.find(std::string(kSequence[row.step]) + " failed: HTTP: "),
                  std::string::npos)
            << run.log;
        EXPECT_NE(run.log.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos)
            << run.log;
    }
    expect_no_secret(run, settings);
}

TEST_F(SignSequence, ACaFileThatIsMissingIsAConnectionFailureWhoseLogNamesTheFile) {
    FaultServer server(0, Fault::none);
    service::ServiceSettings settings = settings_for(server);
    settings.ca_file = "/nonexistent/quarvel-ca.pem";
    const SignRun run = run_sign(settings, 10s);
    ASSERT_TRUE(run.ended) << "no message box";
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, u"Internet connection lost. ");
    EXPECT_TRUE(server.operations().empty());
    EXPECT_NE(run.log.find("Login failed: HTTP: TLS failed with 127.0.0.1:"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("/nonexistent/quarvel-ca.pem"), std::string::npos) << run.log;
    expect_no_secret(run, settings);
}

TEST_F(SignSequence, AServiceInGoodOrderGivesTheSigningAddress) {
    FaultServer server(0, Fault::none);
    const SignRun run = run_sign(settings_for(server), 10s);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(server.operations(),
              std::vector<std::string>(std::begin(kSequence), std::end(kSequence)));
}

// A CreateEnvelope whose answer is lost after the service stored the envelope,
// then Sign again: the second Sign finds that envelope and goes on with it,
// so the store holds one envelope, sent once.
struct LostAnswerRow {
    Fault fault;               ///< how the CreateEnvelope answer is lost
    bool synch_envelope_known; ///< else only the status search finds it
    std::vector<std::string> second_run;
};

void PrintTo(const LostAnswerRow& r, std::ostream* os) {
    *os << qv_test::fault_name(r.fault) << (r.synch_envelope_known ? "/synch" : "/statuses");
}

class SignAfterLostAnswer : public SignSequence,
                            public ::testing::WithParamInterface<LostAnswerRow> {};

TEST_P(SignAfterLostAnswer, OneEnvelopeInTheStoreAfterASecondSign) {
    const LostAnswerRow& row = GetParam();
    FaultServer server(1, row.fault);
    server.set_synch_envelope_known(row.synch_envelope_known);
    const service::ServiceSettings settings = settings_for(server);

    const SignRun first = run_sign(settings, bound({1, row.fault}) + kMargin + 10s);
    ASSERT_TRUE(first.ended);
    ASSERT_EQ(first.boxes.size(), 1u);
    EXPECT_EQ(platform::to_utf8(first.boxes[0].text),
              platform::to_utf8(designed_text({1, row.fault})));
    ASSERT_EQ(server.envelopes().size(), 1u);
    const std::size_t before = server.operations().size();

    const SignRun second = run_sign(settings, 10s);
    ASSERT_TRUE(second.ended);
    EXPECT_TRUE(second.boxes.empty()) << platform::to_utf8(second.boxes.at(0).text);
    const std::vector<std::string> all = server.operations();
    EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), row.second_run);

    const auto stored = server.envelopes();
    ASSERT_EQ(stored.size(), 1u) << "a second envelope was made";
    EXPECT_EQ(stored[0].status, "Sent");
    EXPECT_FALSE(stored[0].transaction_id.empty());
}

TEST_F(SignSequence, AnErrorAnswerToCreateEnvelopeLeavesNothingToLookFor) {
    FaultServer server(1, Fault::status500_with_reason);
    const service::ServiceSettings settings = settings_for(server);
    ASSERT_EQ(run_sign(settings, 10s).boxes.size(), 1u);
    const SignRun second = run_sign(settings, 10s);
    ASSERT_TRUE(second.ended);
    EXPECT_TRUE(second.boxes.empty());
    const std::vector<std::string> expected{"Login",        "CreateEnvelope",
                                            "Login",        "CreateEnvelope",
                                            "SendEnvelope", "RequestRecipientToken"};
    EXPECT_EQ(server.operations(), expected);
    EXPECT_EQ(server.envelopes().size(), 1u);
}

TEST_F(SignSequence, ALostRequestThatNeverArrivedIsLookedForThenMadeOnce) {
    FaultServer server(1, Fault::unknown_certificate);
    const service::ServiceSettings settings = settings_for(server);
    ASSERT_EQ(run_sign(settings, 10s).boxes.size(), 1u);
    EXPECT_TRUE(server.envelopes().empty());
    const SignRun second = run_sign(settings, 10s);
    ASSERT_TRUE(second.ended);
    EXPECT_TRUE(second.boxes.empty());
    const std::vector<std::string> expected{
        "Login",          "Login",        "SynchEnvelope",        "RequestStatusesEx",
        "CreateEnvelope", "SendEnvelope", "RequestRecipientToken"};
    EXPECT_EQ(server.operations(), expected);
    EXPECT_EQ(server.envelopes().size(), 1u);
}

// A document above 1 MiB uploaded slowly: the waiting page is shown its
// progress at most four times a second, rising to 100 %; its Cancel stops the
// transfer within a second, no later step runs, no box, the tab closes.
class SlowUpload : public SignSequence {
  protected:
    std::filesystem::path large_document() {
        const std::filesystem::path path = m_document.parent_path() / "large-row.pdf";
        std::ofstream out(path, std::ios::binary);
        out << "%PDF-1.4\n%" << std::string(std::size_t(3) << 20, 'x') << "\n%%EOF\n";
        return path;
    }
    // About two seconds for the document's 4 MB of Base64, beyond what the
    // system's buffers take at once.
    static constexpr std::size_t kRate = 2 << 20;
    static service::ServiceSettings slow_settings(const FaultServer& server) {
        service::ServiceSettings s = settings_for(server);
        s.stall_timeout_ms = 5000;
        s.create_envelope_timeout_ms = 30000;
        return s;
    }
};

TEST_F(SlowUpload, ThePageShowsTheProgressAtMostFourTimesASecond) {
    FaultServer server(0, Fault::none);
    server.set_upload_rate(kRate);
    const SignRun run = run_sign(slow_settings(server), 30s, large_document());
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.boxes.empty());
    ASSERT_GE(run.ticks.size(), 3u);
    for (std::size_t i = 1; i < run.ticks.size(); ++i)
        EXPECT_GE(run.ticks[i].sent, run.ticks[i - 1].sent);
    EXPECT_EQ(run.ticks.back().percent(), 100);
    const double seconds = static_cast<double>(run.took.count()) / 1000.0;
    EXPECT_LE(static_cast<double>(run.ticks.size()), 4.0 * seconds + 2.0)
        << run.ticks.size() << " reports in " << seconds << " s";
    EXPECT_EQ(server.operations(),
              std::vector<std::string>(std::begin(kSequence), std::end(kSequence)));
}

TEST_F(SlowUpload, CancelStopsTheTransferWithinASecondAndClosesTheTabWithoutABox) {
    FaultServer server(0, Fault::none);
    server.set_upload_rate(kRate / 4);
    // The page answers the first progress report with its Cancel button pressed.
    platform::headless::set_script_result("qvUpload", "cancel");
    const SignRun run = run_sign(slow_settings(server), 30s, large_document());
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_FALSE(run.tab_open);
    EXPECT_LT(run.after_close, 1000ms + kMargin) << run.after_close.count() << " ms";
    EXPECT_TRUE(qvtest::wait_for([&] { return server.saw_cut_off_request(); }, 5s));
    EXPECT_EQ(server.operations(), (std::vector<std::string>{"Login", "CreateEnvelope"}));
    EXPECT_TRUE(server.envelopes().empty());
    EXPECT_NE(run.log.find("CreateEnvelope cancelled"), std::string::npos) << run.log;
}

// Cancel pressed on the waiting page once the document has gone out, while a
// later step waits for an answer that does not come: that exchange is
// abandoned (not waited out), no step after it runs, no box, the tab closes.
class CancelAfterUpload : public SlowUpload, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CancelAfterUpload, StopsTheStepUnderWayAndRunsNoLaterOne) {
    const std::size_t step = GetParam();
    const std::string operation = kSequence[step];
    FaultServer server(step, Fault::stall);
    service::ServiceSettings settings = slow_settings(server);
    // Only the Cancel can end the stalled exchange within the run.
    settings.stall_timeout_ms = 60000;
    settings.exchange_timeout_ms = 60000;
    // The page's Cancel is pressed once the stalled request has reached the
    // service: the page answers every report after that with it.
    std::atomic<bool> stop{false};
    std::thread presser([&] {
        for (;;) {
            if (stop.load())
                return;
            const std::vector<std::string> seen = server.operations();
            if (std::find(seen.begin(), seen.end(), operation) != seen.end())
                break;
            std::this_thread::sleep_for(5ms);
        }
        platform::headless::set_script_result("qvUpload", "cancel");
    });
    const SignRun run = run_sign(settings, 30s, large_document());
    stop = true;
    presser.join();
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_FALSE(run.tab_open);
    EXPECT_EQ(server.operations(),
              std::vector<std::string>(std::begin(kSequence), std::begin(kSequence) + step + 1));
    EXPECT_NE(run.log.find(operation + " cancelled"), std::string::npos) << run.log;
    EXPECT_EQ(server.envelopes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, CancelAfterUpload,
                         ::testing::Values(std::size_t{2}, std::size_t{3}),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kSequence[info.param]);
                         });

INSTANTIATE_TEST_SUITE_P(
    Rows, SignAfterLostAnswer,
    ::testing::Values(
        LostAnswerRow{Fault::reset,
                      true,
                      {"Login", "SynchEnvelope", "SendEnvelope", "RequestRecipientToken"}},
        LostAnswerRow{Fault::stall,
                      true,
                      {"Login", "SynchEnvelope", "SendEnvelope", "RequestRecipientToken"}},
        LostAnswerRow{Fault::reset,
                      false,
                      {"Login", "SynchEnvelope", "RequestStatusesEx", "SendEnvelope",
                       "RequestRecipientToken"}},
        LostAnswerRow{Fault::truncated_xml,
                      false,
                      {"Login", "SynchEnvelope", "RequestStatusesEx", "SendEnvelope",
                       "RequestRecipientToken"}}),
    [](const ::testing::TestParamInfo<LostAnswerRow>& info) {
        return std::string(qv_test::fault_name(info.param.fault)) +
               (info.param.synch_envelope_known ? "_Synch" : "_Statuses");
    });

INSTANTIATE_TEST_SUITE_P(Rows, SignFaults, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(kSequence[info.param.step]) + "_" +
                                    qv_test::fault_name(info.param.fault);
                         });

} // namespace
