// Session jobs around stand-in flows: what each outcome becomes in the session
// tab, the usage report after a success only, and the reply when the tab is
// closed at any moment while the flow runs.
#include "report_server.h"
#include "session/document_file.h"
#include "session/document_limit.h"
#include "session/usage_report.h"
#include "session_fixture.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using qvtest::PluginHost;
using session::SessionFlow;
using session::SessionRequest;
using session::SessionStart;

// The whole text a byte source gives.
std::string text_of_source(platform::ByteSource& source) {
    // The buffer starts at the size the source reports and is cut to what was read. A read may
    // return fewer bytes than asked for, so the loop goes on from the last position. A read of
    // zero ends it early, which keeps a source that stops short from looping forever.
    std::string text(source.size(), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t n = source.read(text.data() + done, text.size() - done);
        if (n == 0)
            break;
        done += n;
    }
    text.resize(done);
    return text;
}

constexpr char kSigningAddress[] = "https://127.0.0.1:8443/Signing/StartInSession.aspx?t=w1";

// Fixture for jobs whose flow is a lambda passed to start_session, so no service is contacted.
// Members are destroyed in reverse order: the plugin host and the scoped settings go before the
// report server whose address those settings hold, so the server must stay declared first.
class SessionJob : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::headless::reset();
        auto s = qvtest::loopback_settings(9); // never reached: the flows are stand-ins
        // Points usage reports at the fixture's own server, which lets the tests count them
        // through posts().
        s.usage_report_url = m_reports.url();
        m_settings = std::make_unique<qvtest::ScopedSettings>(s);
        m_document = qvtest::sample_pdf("worker.pdf");
        m_host_document = m_plugin.host().open_document(m_document);
        ASSERT_NE(m_host_document, nullptr);
    }
    // Jobs must have ended before the fixture's members are destroyed, since they work with the
    // host and the settings. The two flags belong to the session state shared by all the tests of
    // the process, so they are cleared here for the next one.
    void TearDown() override {
        EXPECT_TRUE(qvtest::wait_for_jobs());
        session::session_state().upload_in_progress = false;
        session::session_state().session_tab_open = false;
    }

    /// A Sign session tab and its request, as the Sign command leaves them.
    SessionRequest sign_session(qvtest::SessionTab& tab, const std::string& document_path) {
        // The tab is handed back through the reference because each test goes on using its view,
        // its window handle and its host tab after the request has been moved away.
        tab = qvtest::open_session_view(m_plugin, true, u"/qv/docusign/transfer.html",
                                        reinterpret_cast<QvDocument*>(m_host_document));
        SessionRequest request;
        request.kind = session::SessionKind::sign;
        request.email = session::make_shared_secret("demo@quarvel.example");
        request.password = session::make_shared_secret("demo-pass-1");
        request.document_path = platform::to_utf16(document_path);
        request.subject = u"worker.pdf";
        // No Sign command runs here, so the flags it would leave are set by hand. Tests later read
        // upload_in_progress as false to see that the session cleared it.
        session::session_state().upload_in_progress = true;
        session::session_state().session_tab_open = true;
        platform::drain_posted_messages(); // the waiting page loads
        return request;
    }

    qvtest::ReportServer m_reports{"0123456789abcdef\r\ntoken"};
    std::unique_ptr<qvtest::ScopedSettings> m_settings;
    PluginHost m_plugin;
    std::filesystem::path m_document;
    qvhost::Document* m_host_document = nullptr;
};

// One way a flow can end and what the user then sees. The flow fills in the start and returns
// true, returns false, or throws. With readable_document false the request names a path that does
// not exist, whatever the flow would do.
struct OutcomeCase {
    const char* name;
    std::function<bool(SessionStart&)> flow;
    bool readable_document;
    std::u16string box; ///< empty: the signing page is loaded
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface is added on its own because SessionJob already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class Outcomes : public SessionJob, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, EachEndsTheWayTheTabShowsAndOnlySuccessIsReported) {
    const OutcomeCase& c = GetParam();
    qvtest::SessionTab tab;
    SessionRequest request =
        sign_session(tab, c.readable_document ? m_document.string() : "/nonexistent.pdf");
    // Written by the job's work, read here once no job runs.
    auto seen_document = std::make_shared<std::string>();
    tab.view->start_session(
        std::move(request),
        [seen_document, flow = c.flow](const SessionRequest&, session::DocumentFile& document,
                                       const char* subject, SessionStart& start) {
            *seen_document = text_of_source(document);
            // The request carries the subject as UTF-16, while the flow receives it as narrow
            // text.
            EXPECT_STREQ(subject, "worker.pdf");
            return flow(start);
        });
    const platform::WindowHandle browser = tab.view->browser().handle();
    // The job count is checked first, so seen_document is not read while a worker may still write
    // it. After that either a box has appeared, or the upload flag that sign_session set is
    // cleared and the last load is the signing address.
    ASSERT_TRUE(qvtest::wait_for([&] {
        if (session::running_jobs() != 0)
            return false;
        if (!m_plugin.boxes().empty())
            return true;
        // A success ends once the browser has loaded the address it was given.
        const auto loads = qvtest::completed_loads(browser);
        return !session::session_state().upload_in_progress && !loads.empty() &&
               loads.back() == kSigningAddress;
    }));
    if (c.box.empty()) {
        // The reply and the navigation it starts arrive on this thread after
        // the work ended.
        EXPECT_TRUE(qvtest::wait_for([&] {
            const auto loads = qvtest::completed_loads(tab.view->browser().handle());
            return !loads.empty() && loads.back() == kSigningAddress;
        }));
        EXPECT_TRUE(m_plugin.boxes().empty());
        // Shows that the flow, running as the job's work, could read the document through the
        // DocumentFile it was given.
        EXPECT_FALSE(seen_document->empty());
        EXPECT_TRUE(qvtest::tab_is_open(m_plugin, tab.tab));
        EXPECT_FALSE(tab.view->pending());
        EXPECT_EQ(tab.view->envelope_id(), "env-w1");
        EXPECT_EQ(tab.view->recipient_email(), "demo@quarvel.example");
        // The report has a wait of its own, apart from the jobs, so a job count of zero is not
        // taken to mean that it has arrived. Counting posts without this wait could miss it.
        ASSERT_TRUE(session::wait_for_usage_reports(std::chrono::seconds(20)));
        EXPECT_EQ(m_reports.posts().size(), 1u);
        // A success leaves the tab open, so the test closes it. On the failure path below, the tab
        // must already be closed without the test's help.
        m_plugin.host().close_tab(tab.tab);
        return;
    }
    const auto boxes = m_plugin.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_FALSE(qvtest::tab_is_open(m_plugin, tab.tab));
    // The wait comes before the check for no posts; otherwise a report sent by mistake could
    // arrive too late to be noticed.
    ASSERT_TRUE(session::wait_for_usage_reports(std::chrono::seconds(20)));
    EXPECT_TRUE(m_reports.posts().empty()) << "no report after a failure";
}

// The flow that succeeds. Its three values are the ones the tests look for afterwards in the view
// and in the browser's loads.
bool obtain(SessionStart& start) {
    start.envelope_id = "env-w1";
    start.recipient_email = "demo@quarvel.example";
    start.address = platform::to_utf16(kSigningAddress);
    return true;
}

// Only the text of a QuarvelException reaches the user, after "DocuSign: ". A false return, a
// thrown string and any other exception tried here share the connection box, so "bug" is not
// shown. UnreadableDocument uses the flow that would succeed, so its box can only come from the
// document itself.
INSTANTIATE_TEST_SUITE_P(
    Flows, Outcomes,
    ::testing::Values(
        OutcomeCase{"Obtained", &obtain, true, u""},
        OutcomeCase{"False", [](SessionStart&) { return false; }, true,
                    u"Internet connection lost. "},
        OutcomeCase{
            "PlainText",
            [](SessionStart&) -> bool { throw "DocuSign requires an Internet connection."; }, true,
            u"Internet connection lost. "},
        OutcomeCase{
            "ServiceError",
            [](SessionStart&) -> bool { throw service::QuarvelException("Envelope refused."); },
            true, u"DocuSign: Envelope refused."},
        OutcomeCase{"OtherException", [](SessionStart&) -> bool { throw std::logic_error("bug"); },
                    true, u"Internet connection lost. "},
        OutcomeCase{"UnreadableDocument", &obtain, false,
                    u"The document /nonexistent.pdf can no longer be read (No such file or "
                    u"directory). This tab will now be closed."}));

TEST_F(SessionJob, ASuccessAfterTheTabClosedDeliversNothingButIsReported) {
    qvtest::SessionTab tab;
    SessionRequest request = sign_session(tab, m_document.string());
    // Taken while the view exists: closing the tab destroys its window, but the loads are still
    // looked up by this handle.
    const platform::WindowHandle browser = tab.view->browser().handle();
    auto release = std::make_shared<std::atomic<bool>>(false);
    tab.view->start_session(
        std::move(request),
        [release](const SessionRequest&, session::DocumentFile&, const char*, SessionStart& start) {
            // Holds the job inside its flow until the tab is closed, which fixes the order this
            // test is about. The flag has to be set before any assertion that can leave the test,
            // or the worker would spin on and TearDown would wait for it in vain.
            while (!*release)
                std::this_thread::yield();
            return obtain(start);
        });
    m_plugin.host().close_tab(tab.tab);
    EXPECT_FALSE(platform::is_window(tab.handle));
    release->store(true);
    ASSERT_TRUE(qvtest::wait_for_jobs());
    // Handles whatever the ended job may have posted, so that the checks for no box and no further
    // load cannot pass merely because a message was still queued.
    platform::drain_posted_messages();
    EXPECT_TRUE(m_plugin.boxes().empty());
    EXPECT_EQ(qvtest::completed_loads(browser),
              std::vector<std::string>{"/qv/docusign/transfer.html"});
    ASSERT_TRUE(session::wait_for_usage_reports(std::chrono::seconds(20)));
    // The flow obtained its envelope, so the success counts once even though no tab was left to
    // show it.
    EXPECT_EQ(m_reports.posts().size(), 1u);
}

// The module's unload while a job is still in its exchange: its result goes to
// no one, and the unload returns only once the work ended, so no thread is left
// running in the module.
TEST_F(SessionJob, UnloadWaitsForARunningJobAndDeliversNothing) {
    qvtest::SessionTab tab;
    SessionRequest request = sign_session(tab, m_document.string());
    const platform::WindowHandle browser = tab.view->browser().handle();
    auto in_flow = std::make_shared<std::atomic<bool>>(false);
    tab.view->start_session(
        std::move(request),
        [in_flow](const SessionRequest&, session::DocumentFile&, const char*, SessionStart& start) {
            in_flow->store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return obtain(start);
        });
    // Makes sure the release meets a job that is inside its flow. The flow then sleeps 200 ms, far
    // less than the 10 seconds the release may wait, so a job count of zero right afterwards shows
    // that the release waited.
    ASSERT_TRUE(qvtest::wait_for([&] { return in_flow->load(); }));
    session::release_session_state(std::chrono::seconds(10));
    EXPECT_EQ(session::running_jobs(), 0);
    platform::drain_posted_messages();
    EXPECT_EQ(qvtest::completed_loads(browser),
              std::vector<std::string>{"/qv/docusign/transfer.html"});
    EXPECT_TRUE(m_plugin.boxes().empty());
    EXPECT_TRUE(tab.view->pending()) << "the reply was dropped";
    m_plugin.host().close_tab(tab.tab);
    // Undoes the release above, since TearDown and later tests in this process use the session
    // state again.
    session::open_session_state();
}

// Closes the tab at random moments of a flow that takes a random short while, or
// just after its reply, many times over: the result reaches exactly the tabs
// still open, a closed tab gets nothing, and every job ends.
TEST_F(SessionJob, ReplyRacesWithClosingTheTab) {
    // These settings lack the report address that SetUp added, and they cover the fixture's
    // settings for this test, so its thousand successes are not sent to the fixture's report
    // server.
    auto s = qvtest::loopback_settings(9);
    qvtest::ScopedSettings no_reports(s);
    // The fixed seed makes the drawn pauses the same in every run; how the threads interleave
    // still varies.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> flow_us(0, 300);
    std::uniform_int_distribution<int> close_us(0, 700);
    int delivered = 0, closed_first = 0;
    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds; ++round) {
        qvtest::SessionTab tab;
        SessionRequest request = sign_session(tab, m_document.string());
        const platform::WindowHandle browser = tab.view->browser().handle();
        const int flow_pause = flow_us(random);
        tab.view->start_session(std::move(request), [flow_pause](const SessionRequest&,
                                                                 session::DocumentFile&,
                                                                 const char*, SessionStart& start) {
            std::this_thread::sleep_for(std::chrono::microseconds(flow_pause));
            return obtain(start);
        });
        if (round % 2 == 0) {
            // Every other round closes at a random moment, mostly during the exchange.
            const auto close_at =
                std::chrono::steady_clock::now() + std::chrono::microseconds(close_us(random));
            // Draining instead of sleeping lets a reply be handled before the close. With a flow
            // of 100 µs, a close at 50 µs will usually come first, while one at 600 µs will
            // usually find the reply delivered.
            while (std::chrono::steady_clock::now() < close_at)
                platform::drain_posted_messages();
        } else {
            // The others close just after the reply, however slow the machine.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (tab.view->pending() && std::chrono::steady_clock::now() < give_up)
                platform::drain_posted_messages();
        }
        // Must be read before the close, while the view is there to ask. No messages are drained
        // between the two, so the value tells which came first. An odd round that ran into its 10
        // second limit is still pending and counts as closed first.
        const bool was_pending = tab.view->pending();
        m_plugin.host().close_tab(tab.tab);
        // The jobs' work needs nothing of the UI thread to end.
        ASSERT_TRUE(session::wait_for_jobs(std::chrono::seconds(10)));
        // By now the work has ended, so a reply meant for the closed tab would be handled here and
        // show up in the loads.
        platform::drain_posted_messages();
        const auto loads = qvtest::completed_loads(browser);
        const bool got_address = !loads.empty() && loads.back() == kSigningAddress;
        if (was_pending) {
            ++closed_first;
            EXPECT_FALSE(got_address) << "round " << round;
        } else {
            ++delivered;
        }
    }
    EXPECT_TRUE(m_plugin.boxes().empty());
    EXPECT_FALSE(session::session_state().upload_in_progress);
    // Both orders happened often enough to mean something.
    EXPECT_GT(delivered, kRounds / 20);
    // The bound is 1000 / 20 = 50. Odd rounds wait for the reply, so these closes have to come
    // almost entirely from the 500 even rounds: more than one in ten of them must beat the reply.
    EXPECT_GT(closed_first, kRounds / 20);
}

// A document beyond the service's limit: a box naming its size and the limit
// in the user's language, the tab closes, and no flow (no upload) runs.
TEST_F(SessionJob, ADocumentBeyondTheLimitIsRefusedBeforeAnyUpload) {
    auto s = qvtest::loopback_settings(9);
    s.max_document_mb = 1;
    qvtest::ScopedSettings limited(s);
    const std::filesystem::path large = m_document.parent_path() / "large.pdf";
    {
        // The inner block closes the stream, so the whole file is on disk before its size is
        // looked at.
        std::ofstream out(large, std::ios::binary);
        // The header is 9 bytes and the padding 1,572,864, exactly 1.5 MB. Those 9 extra bytes are
        // why the boxes say 1.6: a size above the limit is rounded up to the next tenth.
        out << "%PDF-1.4\n" << std::string((1 << 20) + (1 << 19), ' ');
    }
    const struct {
        int language;
        const char16_t* box;
    } cases[] = {
        {qvhost::language_english, u"The document is 1.6 MB; DocuSign accepts documents of at most "
                                   u"1 MB. Please make it smaller or split it, then try again."},
        {qvhost::language_german,
         u"Das Dokument ist 1,6 MB groß; DocuSign nimmt Dokumente bis höchstens 1 MB an. Bitte "
         u"verkleinern oder teilen Sie es und versuchen Sie es dann erneut."},
    };
    for (const auto& c : cases) {
        m_plugin.host().set_language(c.language);
        // The host keeps its boxes from one language to the next, so each pass expects exactly one
        // more than before.
        const std::size_t earlier = m_plugin.boxes().size();
        qvtest::SessionTab tab;
        SessionRequest request = sign_session(tab, large.string());
        auto flow_ran = std::make_shared<std::atomic<bool>>(false);
        tab.view->start_session(std::move(request),
                                [flow_ran](const SessionRequest&, session::DocumentFile&,
                                           const char*,
                                           SessionStart&) { return *flow_ran = true; });
        // Checked without any wait: the refusal happens inside start_session, so on return no job
        // is running, the box is recorded and the tab is closed.
        EXPECT_EQ(session::running_jobs(), 0);
        const auto boxes = m_plugin.boxes();
        ASSERT_EQ(boxes.size(), earlier + 1);
        EXPECT_EQ(platform::to_utf8(boxes.back().text), platform::to_utf8(c.box));
        EXPECT_FALSE(qvtest::tab_is_open(m_plugin, tab.tab));
        EXPECT_FALSE(session::session_state().upload_in_progress);
        EXPECT_FALSE(*flow_ran);
    }
    m_plugin.host().set_language(qvhost::language_english);
}

// With round_up, one byte over 25 MB reads "25,1", so it cannot look equal to the limit; without
// it the same size reads "25". That mode rounds to the nearest tenth, not down: MB / 5 is cut to
// 209,715 bytes, just under 0.2 MB, and still gives "40,2". A zero tenth is dropped, so one byte
// short of 100 MB rounds up to "100".
TEST(DocumentLimit, MegabytesAreTenthsAndASizeAboveTheLimitNeverReadsAsIt) {
    constexpr std::uint64_t MB = 1 << 20;
    const struct {
        std::uint64_t bytes;
        bool round_up;
        const char16_t* text;
    } cases[] = {
        {25 * MB, false, u"25"},          {25 * MB + 1, true, u"25,1"},
        {25 * MB + 1, false, u"25"},      {40 * MB + MB / 5, false, u"40,2"},
        {MB / 2, false, u"0,5"},          {0, false, u"0"},
        {99 * MB + MB - 1, true, u"100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::to_utf8(session::megabytes_text(c.bytes, u',', c.round_up)),
                  platform::to_utf8(c.text))
            << c.bytes;
    // The setting is in units of 1,048,576 bytes, so 25 gives 26,214,400.
    EXPECT_EQ(session::document_limit_bytes(25), 25 * MB);
    EXPECT_EQ(session::document_limit_bytes(0), 0u); // no limit
}

} // namespace
