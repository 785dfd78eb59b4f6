// The two return pages after which the session view asks the service for a new
// address (the signed document after a finished signing, the member's console
// after a discarded draft), against the local service: the address loaded, or
// the box that says why not and the tab closing on OK.
#include "service/failures.h"
#include "service/service_settings.h"
#include "session/flows.h"
#include "session/session_job.h"
#include "session/text_encoding.h"
#include "session_fixture.h"
#include "sim_process.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

using qv_test::SimProcess;
using session::RegisteredMessages;

constexpr char kEmail[] = "demo@quarvel.example";
constexpr char kPassword[] = "demo-pass-1";

struct ReNavigateCase {
    const char* name;
    bool sign;                ///< Sign: the signed document; Send: the member console
    const char* operation;    ///< the operation a fault is armed for
    const char* fault;        ///< empty: none
    std::string address_part; ///< the page loaded; empty when a box is expected
    std::u16string box;
};

void PrintTo(const ReNavigateCase& c, std::ostream* os) {
    *os << c.name;
}

class ReNavigate : public ::testing::TestWithParam<ReNavigateCase> {
  protected:
    void SetUp() override {
        platform::headless::reset();
        m_saved = service::ServiceSettings::current();
        service::ServiceSettings::set_current(sim().settings_for_client());
        sim().reset_faults();
        service::connection_ok = true;
        service::first_login_pending = false;
        session::session_state().upload_in_progress = true;
        session::session_state().session_tab_open = true;
    }
    void TearDown() override {
        sim().reset_faults();
        service::ServiceSettings::set_current(m_saved);
        session::session_state().upload_in_progress = false;
        session::session_state().session_tab_open = false;
        platform::headless::reset();
    }
    static SimProcess& sim() { return SimProcess::shared(); }

    /// Runs the Sign or Send flow against the service and gives the view its
    /// result, as the session's job does. The address the view loads.
    static std::u16string start_real_session(qvtest::SessionTab& tab, bool sign,
                                             const std::filesystem::path& pdf) {
        session::SessionRequest request;
        request.document_path = platform::to_utf16(pdf.string());
        session::DocumentFile document(request.document_path.c_str());
        request.kind = sign ? session::SessionKind::sign : session::SessionKind::send;
        request.email = session::make_shared_secret(kEmail);
        request.password = session::make_shared_secret(kPassword);
        session::SessionStart start;
        EXPECT_TRUE(qvtest::off_ui_thread(
            [&] { return session::run_session_flow(request, document, "renavigate.pdf", start); }));
        const std::u16string address = start.address;
        tab.view->on_session_started(
            session::JobResult<session::SessionStart>::success(std::move(start)));
        return address;
    }

    qvtest::PluginHost m_plugin;
    service::ServiceSettings m_saved;
};

class ReNavigateWhileSlow : public ReNavigate {};

TEST_P(ReNavigate, LoadsTheNewAddressOrSaysWhyAndClosesOnOk) {
    const ReNavigateCase& c = GetParam();
    const auto pdf = qvtest::sample_pdf("renavigate.pdf");
    qvtest::SessionTab tab = qvtest::open_session_view(m_plugin, c.sign);
    platform::drain_posted_messages();

    // A real envelope, handed to the view as the session's job hands it over.
    const std::u16string address = start_real_session(tab, c.sign, pdf);
    platform::MessageId RegisteredMessages::*return_page =
        c.sign ? &RegisteredMessages::catch_on_complete_page
               : &RegisteredMessages::catch_send_on_cancel;
    const platform::WindowHandle browser = tab.view->browser().handle();
    auto last_load_is = [&](const std::string& wanted) {
        return qvtest::wait_for([&] {
            const auto loads = qvtest::completed_loads(browser);
            return !loads.empty() && loads.back() == wanted;
        });
    };
    const std::string first_address = platform::to_utf8(address);
    ASSERT_TRUE(last_load_is(first_address));
    const std::size_t loads_before = qvtest::completed_loads(browser).size();

    if (*c.fault)
        sim().arm_fault(c.fault, 1, c.operation);
    ASSERT_TRUE(
        platform::post_message(tab.handle, session::registered_messages().*return_page, 0, 0));
    ASSERT_TRUE(qvtest::wait_for([&] {
        return !m_plugin.boxes().empty() || qvtest::completed_loads(browser).size() > loads_before;
    }));
    platform::drain_posted_messages();

    const auto loads = qvtest::completed_loads(browser);
    if (c.box.empty()) {
        EXPECT_TRUE(m_plugin.boxes().empty());
        ASSERT_EQ(loads.size(), loads_before + 1);
        EXPECT_EQ(loads.back().rfind("https://localhost:" + std::to_string(sim().https_port()) +
                                         c.address_part,
                                     0),
                  0u)
            << loads.back();
        EXPECT_NE(loads.back(), first_address);
        EXPECT_TRUE(qvtest::tab_is_open(m_plugin, tab.tab));
        if (!c.sign) {
            // The member console is asked for with the member's bare e-mail.
            const std::string body = sim().last_body("GetAuthenticationToken").value_or("");
            EXPECT_NE(body.find(std::string("Username>") + kEmail + "</"), std::string::npos)
                << body;
        }
        m_plugin.host().close_tab(tab.tab);
        return;
    }
    const auto boxes = m_plugin.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(loads.size(), loads_before) << "nothing else loaded";
    EXPECT_FALSE(qvtest::tab_is_open(m_plugin, tab.tab)) << "closed on OK";
}

const std::u16string kConnectionLost = u"Internet connection lost. ";
const std::u16string kServiceReason = u"DocuSign: The service failed on purpose.";

INSTANTIATE_TEST_SUITE_P(
    Pages, ReNavigate,
    ::testing::Values(
        ReNavigateCase{"SignedDocument", true, "", "", "/Signing/StartInSession.aspx?t=", u""},
        ReNavigateCase{"SignedDocumentEnvelopeReset", true, "RequestEnvelope", "reset", "",
                       kConnectionLost},
        ReNavigateCase{"SignedDocumentTokenReset", true, "RequestRecipientToken", "reset", "",
                       kConnectionLost},
        ReNavigateCase{"SignedDocumentEnvelopeReason", true, "RequestEnvelope",
                       "status500_with_reason", "", kServiceReason},
        ReNavigateCase{"SignedDocumentTokenReason", true, "RequestRecipientToken",
                       "status500_with_reason", "", kServiceReason},
        ReNavigateCase{"MemberConsole", false, "", "", "/Member/StartInSession.aspx?t=", u""},
        ReNavigateCase{"MemberConsoleReset", false, "GetAuthenticationToken", "reset", "",
                       kConnectionLost},
        ReNavigateCase{"MemberConsoleReason", false, "GetAuthenticationToken",
                       "status500_with_reason", "", kServiceReason}));

// The exchange a return page asks for runs as a job: the UI thread is free while
// the service is slow, the tab keeps the page it showed, and a second trigger
// meanwhile starts no second exchange.
TEST_F(ReNavigateWhileSlow, TheUiWaitsForNothingAndASecondTriggerIsIgnored) {
    const auto pdf = qvtest::sample_pdf("renavigate.pdf");
    for (const bool sign : {true, false}) {
        SCOPED_TRACE(sign ? "reissue" : "console link");
        m_plugin.host().clear_message_boxes();
        qvtest::SessionTab tab = qvtest::open_session_view(m_plugin, sign);
        platform::drain_posted_messages();
        const std::string first_address = platform::to_utf8(start_real_session(tab, sign, pdf));
        const platform::WindowHandle browser = tab.view->browser().handle();
        ASSERT_TRUE(qvtest::wait_for([&] {
            const auto loads = qvtest::completed_loads(browser);
            return !loads.empty() && loads.back() == first_address;
        }));
        const std::size_t loads_before = qvtest::completed_loads(browser).size();
        const char* operation = sign ? "RequestEnvelope" : "GetAuthenticationToken";
        const auto requests_of = [&] {
            int n = 0;
            for (const auto& entry : sim().request_log())
                if (entry.value("operation", "") == operation)
                    ++n;
            return n;
        };
        const int requests_before = requests_of();
        sim().arm_fault("delay", 1, operation, 1500);
        const platform::MessageId return_page =
            sign ? session::registered_messages().catch_on_complete_page
                 : session::registered_messages().catch_send_on_cancel;
        ASSERT_TRUE(platform::post_message(tab.handle, return_page, 0, 0));
        platform::drain_posted_messages();
        // Handled, and the thread is back: the exchange runs on a worker.
        EXPECT_TRUE(tab.view->exchange_running());
        ASSERT_TRUE(platform::post_message(tab.handle, return_page, 0, 0));
        platform::drain_posted_messages();
        EXPECT_EQ(qvtest::completed_loads(browser).size(), loads_before) << "the page stays";
        ASSERT_TRUE(qvtest::wait_for(
            [&] { return qvtest::completed_loads(browser).size() > loads_before; }));
        ASSERT_TRUE(qvtest::wait_for_jobs());
        platform::drain_posted_messages();
        EXPECT_FALSE(tab.view->exchange_running());
        EXPECT_EQ(qvtest::completed_loads(browser).size(), loads_before + 1);
        EXPECT_EQ(requests_of(), requests_before + 1) << "one exchange for two triggers";
        EXPECT_TRUE(m_plugin.boxes().empty());
        m_plugin.host().close_tab(tab.tab);
    }
}

} // namespace
