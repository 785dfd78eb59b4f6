// The two return pages after which the session view asks the service for a new
// address (the signed document after a finished signing, the member's console
// after a discarded draft), against the local service: the address loaded, or
// the box that says why not and the tab closing on OK.
#include "service/failures.h"
#include "service/service_settings.h"
#include "session/flows.h"
#include "session/text_encoding.h"
#include "session_fixture.h"
#include "sim_process.h"

#include <array>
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

    qvtest::PluginHost m_plugin;
    service::ServiceSettings m_saved;
};

TEST_P(ReNavigate, LoadsTheNewAddressOrSaysWhyAndClosesOnOk) {
    const ReNavigateCase& c = GetParam();
    const auto pdf = qvtest::sample_pdf("renavigate.pdf");
    std::unique_ptr<char[]> document(
        session::load_document_base64(platform::to_utf16(pdf.string()).c_str()));
    qvtest::SessionTab tab = qvtest::open_session_view(m_plugin, c.sign);
    platform::drain_posted_messages();

    // A real envelope, handed over as the worker hands it over.
    platform::MessageId RegisteredMessages::*return_page;
    platform::LParam record_address;
    std::u16string address;
    std::shared_ptr<session::SignADocumentClientData> sign_record;
    std::shared_ptr<session::SendDocumentForSignatureClientData> send_record;
    if (c.sign) {
        sign_record = std::make_shared<session::SignADocumentClientData>();
        ASSERT_TRUE(session::run_sign_flow(kEmail, kPassword, document.get(), "renavigate.pdf",
                                           sign_record->signing_address, sign_record->envelope_id,
                                           sign_record->recipient_email));
        address = platform::to_utf16(sign_record->signing_address.data());
        tab.view->set_worker_record(sign_record);
        record_address = reinterpret_cast<platform::LParam>(sign_record.get());
        return_page = &RegisteredMessages::catch_on_complete_page;
    } else {
        send_record = std::make_shared<session::SendDocumentForSignatureClientData>();
        ASSERT_TRUE(session::run_send_flow(kEmail, kPassword, nullptr, 0, document.get(),
                                           "renavigate.pdf", send_record->sender_address,
                                           send_record->envelope_id));
        address = platform::to_utf16(send_record->sender_address.data());
        tab.view->set_worker_record(send_record);
        record_address = reinterpret_cast<platform::LParam>(send_record.get());
        return_page = &RegisteredMessages::catch_send_on_cancel;
    }
    tab.view->set_target_address(address);
    tab.view->clear_pending();
    ASSERT_TRUE(platform::post_message(tab.handle, session::registered_messages().begin_navigate,
                                       c.sign ? 1 : 2, record_address));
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

} // namespace
