// The workers around stand-in flows: what each outcome becomes in the session
// tab, the usage report after a success only, and the hand-over when the tab
// is closed at any moment while the flow runs.
#include "report_server.h"
#include "session/usage_report.h"
#include "session_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using qvtest::PluginHost;
using session::SignADocumentClientData;

constexpr char kSigningAddress[] = "https://127.0.0.1:8443/Signing/StartInSession.aspx?t=w1";

class Worker : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::headless::reset();
        auto s = qvtest::loopback_settings(9); // never reached: the flows are stand-ins
        s.usage_report_url = m_reports.url();
        m_settings = std::make_unique<qvtest::ScopedSettings>(s);
        m_document = qvtest::sample_pdf("worker.pdf");
        m_host_document = m_plugin.host().open_document(m_document);
        ASSERT_NE(m_host_document, nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(qvtest::wait_for_workers());
        session::session_state().upload_in_progress = false;
        session::session_state().session_tab_open = false;
    }

    /// A Sign session tab with its record, as the Sign command leaves them.
    std::shared_ptr<SignADocumentClientData> sign_session(qvtest::SessionTab& tab,
                                                          const std::string& document_path) {
        tab = qvtest::open_session_view(m_plugin, true, u"/qv/docusign/transfer.html",
                                        reinterpret_cast<QvDocument*>(m_host_document));
        auto record = std::make_shared<SignADocumentClientData>();
        record->email = session::make_shared_secret("demo@quarvel.example");
        record->password = session::make_shared_secret("demo-pass-1");
        record->document_path = platform::to_utf16(document_path);
        record->subject = u"worker.pdf";
        record->session_view = tab.handle;
        record->deliver = 1;
        tab.view->set_worker_record(record);
        session::session_state().upload_in_progress = true;
        session::session_state().session_tab_open = true;
        platform::drain_posted_messages(); // the waiting page loads
        return record;
    }

    qvtest::ReportServer m_reports{"0123456789abcdef\r\ntoken"};
    std::unique_ptr<qvtest::ScopedSettings> m_settings;
    PluginHost m_plugin;
    std::filesystem::path m_document;
    qvhost::Document* m_host_document = nullptr;
};

struct OutcomeCase {
    const char* name;
    std::function<bool(SignADocumentClientData&)> flow;
    bool readable_document;
    std::u16string box; ///< empty: the signing page is loaded
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class Outcomes : public Worker, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, EachEndsTheWayTheTabShowsAndOnlySuccessIsReported) {
    const OutcomeCase& c = GetParam();
    qvtest::SessionTab tab;
    auto record = sign_session(tab, c.readable_document ? m_document.string() : "/nonexistent.pdf");
    std::string seen_document;
    ASSERT_TRUE(session::start_session_worker([record, flow = c.flow, &seen_document] {
        session::sign_worker(
            record, [&](SignADocumentClientData& r, const char* document, const char* subject) {
                seen_document = document;
                EXPECT_STREQ(subject, "worker.pdf");
                return flow(r);
            });
    }));
    const platform::WindowHandle browser = tab.view->browser().handle();
    ASSERT_TRUE(qvtest::wait_for([&] {
        if (session::running_session_workers() != 0)
            return false;
        if (!m_plugin.boxes().empty())
            return true;
        // A success ends once the browser has loaded the address it was given.
        const auto loads = qvtest::completed_loads(browser);
        return !session::session_state().upload_in_progress && !loads.empty() &&
               loads.back() == kSigningAddress;
    }));
    if (c.box.empty()) {
        // The hand-over and the navigation it starts arrive on this thread after
        // the worker ended.
        EXPECT_TRUE(qvtest::wait_for([&] {
            const auto loads = qvtest::completed_loads(tab.view->browser().handle());
            return !loads.empty() && loads.back() == kSigningAddress;
        }));
        EXPECT_TRUE(m_plugin.boxes().empty());
        EXPECT_FALSE(seen_document.empty());
        EXPECT_TRUE(qvtest::tab_is_open(m_plugin, tab.tab));
        EXPECT_FALSE(tab.view->pending());
        EXPECT_STREQ(tab.view->envelope_id(), "env-w1");
        ASSERT_TRUE(session::wait_for_usage_reports(std::chrono::seconds(20)));
        EXPECT_EQ(m_reports.posts().size(), 1u);
        m_plugin.host().close_tab(tab.tab);
        return;
    }
    const auto boxes = m_plugin.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_FALSE(qvtest::tab_is_open(m_plugin, tab.tab));
    ASSERT_TRUE(session::wait_for_usage_reports(std::chrono::seconds(20)));
    EXPECT_TRUE(m_reports.posts().empty()) << "no report after a failure";
}

bool obtain(SignADocumentClientData& r) {
    std::strcpy(r.envelope_id.data(), "env-w1");
    std::strcpy(r.signing_address.data(), kSigningAddress);
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Flows, Outcomes,
    ::testing::Values(
        OutcomeCase{"Obtained", &obtain, true, u""},
        OutcomeCase{"False", [](SignADocumentClientData&) { return false; }, true,
                    u"Internet connection lost. "},
        OutcomeCase{"PlainText",
                    [](SignADocumentClientData&) -> bool {
                        throw "DocuSign requires an Internet connection.";
                    },
                    true, u"Internet connection lost. "},
        OutcomeCase{"ServiceError",
                    [](SignADocumentClientData&) -> bool {
                        throw service::QuarvelException("Envelope refused.");
                    },
                    true, u"DocuSign: Envelope refused."},
        OutcomeCase{"OtherException",
                    [](SignADocumentClientData&) -> bool { throw std::logic_error("bug"); }, true,
                    u"Internet connection lost. "},
        OutcomeCase{"UnreadableDocument", &obtain, false, u"Internet connection lost. "}));

TEST_F(Worker, ASuccessAfterTheTabClosedDeliversNothingButIsReported) {
    qvtest::SessionTab tab;
    auto record = sign_session(tab, m_document.string());
    const platform::WindowHandle browser = tab.view->browser().handle();
    std::atomic<bool> release{false};
    ASSERT_TRUE(session::start_session_worker([record, &release] {
        session::sign_worker(record, [&](SignADocumentClientData& r, const char*, const char*) {
            while (!release)
                std::this_thread::yield();
            return obtain(r);
        });
    }));
    m_plugin.host().close_tab(tab.tab);
    EXPECT_EQ(record->deliver.load(), 0);
    release = true;
    ASSERT_TRUE(qvtest::wait_for_workers());
    platform::drain_posted_messages();
    EXPECT_TRUE(m_plugin.boxes().empty());
    EXPECT_EQ(qvtest::completed_loads(browser),
              std::vector<std::string>{"/qv/docusign/transfer.html"});
    ASSERT_TRUE(session::wait_for_usage_reports(std::chrono::seconds(20)));
    EXPECT_EQ(m_reports.posts().size(), 1u);
}

// The module's unload while a worker is still in its exchange: the worker's
// result goes to no one, and the unload returns only once the worker ended, so
// no thread is left running in the module.
TEST_F(Worker, UnloadWaitsForARunningWorkerAndDeliversNothing) {
    qvtest::SessionTab tab;
    auto record = sign_session(tab, m_document.string());
    session::session_state().sign_record = record;
    const platform::WindowHandle browser = tab.view->browser().handle();
    std::atomic<bool> in_flow{false};
    ASSERT_TRUE(session::start_session_worker([record, &in_flow] {
        session::sign_worker(record, [&](SignADocumentClientData& r, const char*, const char*) {
            in_flow = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return obtain(r);
        });
    }));
    ASSERT_TRUE(qvtest::wait_for([&] { return in_flow.load(); }));
    session::release_session_state(std::chrono::seconds(10));
    EXPECT_EQ(session::running_session_workers(), 0);
    EXPECT_EQ(record->deliver.load(), 0);
    platform::drain_posted_messages();
    EXPECT_EQ(qvtest::completed_loads(browser),
              std::vector<std::string>{"/qv/docusign/transfer.html"});
    EXPECT_TRUE(m_plugin.boxes().empty());
    m_plugin.host().close_tab(tab.tab);
}

// Closes the tab at random moments of a flow that takes a random short while, or
// just after its hand-over, many times over: the result reaches exactly the tabs still open, a
// closed tab gets nothing, and every worker ends.
TEST_F(Worker, HandOverRacesWithClosingTheTab) {
    auto s = qvtest::loopback_settings(9);
    qvtest::ScopedSettings no_reports(s);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> flow_us(0, 300);
    std::uniform_int_distribution<int> close_us(0, 700);
    int delivered = 0, closed_first = 0;
    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds; ++round) {
        qvtest::SessionTab tab;
        auto record = sign_session(tab, m_document.string());
        const platform::WindowHandle browser = tab.view->browser().handle();
        const int flow_pause = flow_us(random);
        ASSERT_TRUE(session::start_session_worker([record, flow_pause] {
            session::sign_worker(
                record, [flow_pause](SignADocumentClientData& r, const char*, const char*) {
                    std::this_thread::sleep_for(std::chrono::microseconds(flow_pause));
                    return obtain(r);
                });
        }));
        if (round % 2 == 0) {
            // Every other round closes at a random moment, mostly during the exchange.
            const auto close_at =
                std::chrono::steady_clock::now() + std::chrono::microseconds(close_us(random));
            while (std::chrono::steady_clock::now() < close_at)
                platform::drain_posted_messages();
        } else {
            // The others close just after the hand-over, however slow the machine.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (tab.view->pending() && std::chrono::steady_clock::now() < give_up)
                platform::drain_posted_messages();
        }
        const bool was_pending = tab.view->pending();
        m_plugin.host().close_tab(tab.tab);
        // The workers need nothing of the UI thread to end.
        ASSERT_TRUE(session::wait_for_session_workers(std::chrono::seconds(10)));
        platform::drain_posted_messages();
        const auto loads = qvtest::completed_loads(browser);
        const bool got_address = !loads.empty() && loads.back() == kSigningAddress;
        if (was_pending) {
            ++closed_first;
            EXPECT_EQ(record->deliver.load(), 0) << "round " << round;
            EXPECT_FALSE(got_address) << "round " << round;
        } else {
            ++delivered;
        }
    }
    EXPECT_TRUE(m_plugin.boxes().empty());
    EXPECT_FALSE(session::session_state().upload_in_progress);
    // Both orders happened often enough to mean something.
    EXPECT_GT(delivered, kRounds / 20);
    EXPECT_GT(closed_first, kRounds / 20);
}

} // namespace
