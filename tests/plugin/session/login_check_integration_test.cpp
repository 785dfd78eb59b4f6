// The login dialog against the local service: the connection-check dialog on
// the first login and after a lost connection (and not otherwise), the refused
// password, and the usage report that a successful login leaves at the report
// server.
#include "account/docusign_login.h"
#include "host/commands.h"
#include "host/plugin_state.h"
#include "plugin_fixture.h"
#include "resources/dialog_templates.h"
#include "service/failures.h"
#include "session/net_progress_bar.h"
#include "session/usage_report.h"
#include "sim_process.h"

#include <gtest/gtest.h>

namespace {

using qvtest::PluginHost;
using resources::ctl_login_email;
using resources::ctl_login_password;

constexpr char16_t kEmail[] = u"demo@quarvel.example";
constexpr char16_t kPassword[] = u"demo-pass-1";

class LoginAgainstService : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved = service::ServiceSettings::current();
        service::ServiceSettings::set_current(qv_test::SimProcess::shared().settings_for_client());
        qv_test::SimProcess::shared().reset_faults();
        service::connection_ok = true;
        service::first_login_pending = true; // as just after loading
        // A login answered in time shows no check even on a slow machine; the
        // test of a slow answer sets the delay it needs.
        session::set_late_connection_check_delay(std::chrono::seconds(30));
        // Reports of earlier tests must not land in this one's count.
        ASSERT_TRUE(session::wait_for_usage_reports(std::chrono::seconds(10)));
    }
    void TearDown() override {
        qv_test::SimProcess::shared().reset_faults();
        service::ServiceSettings::set_current(m_saved);
        session::set_late_connection_check_delay(std::chrono::milliseconds(300));
    }

    /// Runs one login dialog, typing and pressing OK once; answers its result.
    /// `left_open` tells whether the dialog was still open after OK.
    int login_once(const std::u16string& email, const std::u16string& password,
                   bool* left_open = nullptr) {
        qvtest::on_dialog(resources::dlg_login, [=](platform::Dialog& d) {
            d.handle_text_edited(ctl_login_email, email);
            d.handle_text_edited(ctl_login_password, password);
            d.handle_button(1);
            if (left_open)
                *left_open = !d.result().has_value();
            if (!d.result().has_value())
                d.handle_button(2);
        });
        account::CDocuSignLogin dialog;
        return dialog.do_modal();
    }

    std::vector<int> shown_templates() {
        std::vector<int> ids;
        for (const auto& e : m_plugin.host().events_named("dialog_shown"))
            ids.push_back(e.value("template", 0));
        m_plugin.host().clear_events();
        return ids;
    }

    PluginHost m_plugin;
    service::ServiceSettings m_saved;
};

const std::vector<int> kWithCheck = {resources::dlg_login, resources::dlg_connection_check};
const std::vector<int> kWithoutCheck = {resources::dlg_login};

TEST_F(LoginAgainstService, CheckDialogOnFirstLoginOnlyAndReportLeftAtServer) {
    const std::size_t reports_before = qv_test::SimProcess::shared().usage_reports().size();
    EXPECT_EQ(login_once(kEmail, kPassword), platform::result_ok);
    EXPECT_EQ(shown_templates(), kWithCheck);
    EXPECT_TRUE(m_plugin.boxes().empty());

    EXPECT_EQ(login_once(kEmail, kPassword), platform::result_ok);
    EXPECT_EQ(shown_templates(), kWithoutCheck);

    // Each successful login is reported (from a worker of its own), deciphered by
    // the server to e-mail and action.
    nlohmann::json reports;
    ASSERT_TRUE(qvtest::wait_for([&] {
        reports = qv_test::SimProcess::shared().usage_reports();
        return reports.size() >= reports_before + 2;
    }));
    EXPECT_EQ(reports.size(), reports_before + 2);
    EXPECT_EQ(reports.back().value("email", ""), "demo@quarvel.example");
    EXPECT_EQ(reports.back().value("action", ""), "Login");
}

TEST_F(LoginAgainstService, LostConnectionBringsTheCheckDialogBack) {
    ASSERT_EQ(login_once(kEmail, kPassword), platform::result_ok);
    shown_templates();

    qv_test::SimProcess::shared().arm_fault("reset", 1, "Login");
    bool left_open = false;
    EXPECT_EQ(login_once(kEmail, kPassword, &left_open), platform::result_cancel);
    EXPECT_TRUE(left_open);
    EXPECT_EQ(shown_templates(), kWithoutCheck) << "the connection was fine before";
    auto boxes = m_plugin.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"DocuSign requires an Internet connection. ");
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_FALSE(service::connection_ok);

    EXPECT_EQ(login_once(kEmail, kPassword), platform::result_ok);
    EXPECT_EQ(shown_templates(), kWithCheck);
    EXPECT_EQ(login_once(kEmail, kPassword), platform::result_ok);
    EXPECT_EQ(shown_templates(), kWithoutCheck);
}

// A later login shows no check from the start; when its answer is slow, the
// check comes up while it waits (feedback within half a second of OK) and is
// gone, ended, once the answer is in: the login goes on as usual.
TEST_F(LoginAgainstService, ALaterLoginSlowToBeAnsweredShowsTheCheckWhileItWaits) {
    ASSERT_EQ(login_once(kEmail, kPassword), platform::result_ok);
    shown_templates();
    session::set_late_connection_check_delay(std::chrono::milliseconds(100));
    qv_test::SimProcess::shared().arm_fault("delay", 1, "Login", 1500);
    EXPECT_EQ(login_once(kEmail, kPassword), platform::result_ok);
    std::vector<std::pair<std::string, int>> order;
    for (const auto& e : m_plugin.host().events())
        if (e.value("event", "") == "dialog_shown" || e.value("event", "") == "dialog_closed")
            order.emplace_back(e.value("event", ""), e.value("template", 0));
    const std::vector<std::pair<std::string, int>> expected = {
        {"dialog_shown", resources::dlg_login},
        {"dialog_shown", resources::dlg_connection_check},
        {"dialog_closed", resources::dlg_connection_check},
        {"dialog_closed", resources::dlg_login},
    };
    EXPECT_EQ(order, expected);
    for (platform::Dialog* d : platform::Dialog::live_dialogs())
        EXPECT_NE(d->template_id(), resources::dlg_connection_check) << "check dialog left over";
    EXPECT_TRUE(m_plugin.boxes().empty());
}

std::size_t login_requests() {
    std::size_t n = 0;
    for (const auto& entry : qv_test::SimProcess::shared().request_log())
        if (entry.value("operation", "") == "Login")
            ++n;
    return n;
}

// What a task posted just before a login saw when it ran.
struct DuringTheCheck {
    bool ran = false;
    bool answered_already = true; ///< the check's message box was up before the task ran
    bool still_open = false;      ///< after a second submit, Enter, Escape and the close box
};

TEST_F(LoginAgainstService, AStalledServiceLeavesTheHostResponsiveAndTheDialogDeaf) {
    // The first login proves the connection, so the next one shows no check dialog.
    ASSERT_EQ(login_once(kEmail, kPassword), platform::result_ok);
    shown_templates();
    service::ServiceSettings s = service::ServiceSettings::current();
    s.stall_timeout_ms = 1000;
    service::ServiceSettings::set_current(s);
    const std::size_t requests_before = login_requests();
    qv_test::SimProcess::shared().arm_fault("stall", 1, "Login");

    // Shared: with a blocked UI thread the task runs only after the test moved on.
    auto seen = std::make_shared<DuringTheCheck>();
    bool left_open = false;
    qvtest::on_dialog(resources::dlg_login, [&, seen](platform::Dialog& d) {
        d.handle_text_edited(ctl_login_email, kEmail);
        d.handle_text_edited(ctl_login_password, kPassword);
        const platform::WindowHandle window = d.handle();
        platform::post_unbound_task([this, seen, window] {
            for (platform::Dialog* live : platform::Dialog::live_dialogs()) {
                if (live->handle() != window)
                    continue;
                seen->ran = true;
                seen->answered_already = !m_plugin.boxes().empty();
                live->handle_button(1);
                live->handle_key(platform::DialogKey::enter);
                live->handle_key(platform::DialogKey::escape);
                live->handle_close();
                seen->still_open = !live->result().has_value();
            }
        });
        d.handle_button(1);
        left_open = !d.result().has_value();
        if (left_open)
            d.handle_button(2);
    });
    account::CDocuSignLogin dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    ASSERT_TRUE(seen->ran) << "the UI thread handled nothing while the service stalled";
    EXPECT_FALSE(seen->answered_already) << "the task ran only after the exchange";
    EXPECT_TRUE(seen->still_open) << "input during the exchange ended the dialog";
    EXPECT_TRUE(left_open);
    EXPECT_EQ(login_requests(), requests_before + 1) << "a second submit was sent";
    auto boxes = m_plugin.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"DocuSign requires an Internet connection. ");
}

TEST_F(LoginAgainstService, WrongPasswordAsksWithTheQuestionIconAndStaysOpen) {
    const std::size_t reports_before = qv_test::SimProcess::shared().usage_reports().size();
    bool left_open = false;
    EXPECT_EQ(login_once(kEmail, u"wrong-password", &left_open), platform::result_cancel);
    EXPECT_TRUE(left_open);
    auto boxes = m_plugin.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"Invalid email and/or password. Are you sure this DocuSign account is activated?");
    EXPECT_EQ(boxes[0].type, 0x20);
    EXPECT_EQ(qv_test::SimProcess::shared().usage_reports().size(), reports_before);
    for (platform::Dialog* d : platform::Dialog::live_dialogs())
        EXPECT_NE(d->template_id(), resources::dlg_connection_check) << "check dialog left over";
}

TEST_F(LoginAgainstService, SignWithTheBoxTickedLogsInAndTheNextSignAsksNothing) {
    ASSERT_NE(m_plugin.host().open_document(qvtest::sample_pdf("remember.pdf")), nullptr);
    qvtest::on_dialog(resources::dlg_login, [](platform::Dialog& d) {
        d.handle_text_edited(ctl_login_email, kEmail);
        d.handle_text_edited(ctl_login_password, kPassword);
        d.handle_key(platform::DialogKey::enter);
    });
    ASSERT_TRUE(m_plugin.host().choose_menu_item("SignADocument"));
    EXPECT_EQ(host::plugin_state().logged_in, 1);
    EXPECT_EQ(m_plugin.menu_names().front(), "SignOutOfDocusign");
    ASSERT_NE(session::session_state().account, nullptr);
    EXPECT_EQ(session::session_state().account->kept_email, kEmail);
    EXPECT_EQ(*session::session_state().account->email_utf8, "demo@quarvel.example");
    shown_templates();

    ASSERT_TRUE(m_plugin.host().choose_menu_item("SignADocument"));
    EXPECT_TRUE(shown_templates().empty()) << "kept credentials: no dialog";
}

TEST_F(LoginAgainstService, SignWithTheBoxUntickedKeepsTheLoginForm) {
    ASSERT_NE(m_plugin.host().open_document(qvtest::sample_pdf("once.pdf")), nullptr);
    qvtest::on_dialog(resources::dlg_login, [](platform::Dialog& d) {
        d.handle_text_edited(ctl_login_email, kEmail);
        d.handle_text_edited(ctl_login_password, kPassword);
        d.handle_button(resources::ctl_login_remember); // untick
        d.handle_button(1);
    });
    ASSERT_TRUE(m_plugin.host().choose_menu_item("SignADocument"));
    EXPECT_EQ(host::plugin_state().logged_in, 0);
    EXPECT_EQ(m_plugin.menu_names().front(), "SignInToDocusign");
    ASSERT_NE(session::session_state().account, nullptr);
    EXPECT_TRUE(session::session_state().account->kept_email.empty());
    EXPECT_EQ(*session::session_state().account->password_utf8, "demo-pass-1");
}

} // namespace
