// The Login command's dialog against the local service: logging in from the
// command in both element forms, a wrong password, and a new member's way from
// the sign-up through the activation mail to a login and a Sign session.
#include "account/docusign_sign_up.h"
#include "host/commands.h"
#include "host/plugin_state.h"
#include "platform/headless/headless_backend.h"
#include "platform/utf8.h"
#include "plugin_fixture.h"
#include "resources/dialog_templates.h"
#include "service/failures.h"
#include "session/job.h"
#include "session/main_view.h"
#include "session/usage_report.h"
#include "session_fixture.h"
#include "sim_process.h"

#include <gtest/gtest.h>

namespace {

using namespace resources;
using platform::Dialog;
using qvtest::PluginHost;

constexpr char16_t kDemoEmail[] = u"demo@quarvel.example";
constexpr char16_t kDemoPassword[] = u"demo-pass-1";
const std::u16string kActivate = u"To activate your DocuSign account please check your email.";

bool is_open(const Dialog& d) {
    return d.is_visible() && !d.result().has_value();
}

void click(Dialog& d, int id) {
    const platform::Rect r = d.control_rect_in_client(id);
    d.handle_click(r.x + r.width / 2, r.y + r.height / 2);
}

/// Types into the login half and presses its button; closes the dialog when it
/// stayed open and tells whether it did.
void log_in(Dialog& d, const std::u16string& email, const std::u16string& password,
            bool* left_open) {
    d.handle_text_edited(ctl_signup_login_email, email);
    d.handle_text_edited(ctl_signup_login_password, password);
    d.handle_button(ctl_signup_login_button);
    if (left_open)
        *left_open = is_open(d);
    if (is_open(d))
        d.handle_close();
}

/// Switches to the sign-up half, types, and presses Enter; as `log_in`.
void sign_up(Dialog& d, const std::u16string& name, const std::u16string& email,
             const std::u16string& password, bool* left_open) {
    click(d, ctl_signup_name);
    d.handle_text_edited(ctl_signup_name, name);
    d.handle_text_edited(ctl_signup_email, email);
    d.handle_text_edited(ctl_signup_password, password);
    d.handle_text_edited(ctl_signup_confirm, password);
    d.handle_key(platform::DialogKey::enter);
    if (left_open)
        *left_open = is_open(d);
    if (is_open(d))
        d.handle_close();
}

class SignUpAgainstService : public ::testing::TestWithParam<qvhost::UiForm> {
  protected:
    void SetUp() override {
        m_saved = service::ServiceSettings::current();
        service::ServiceSettings::set_current(qv_test::SimProcess::shared().settings_for_client());
        qv_test::SimProcess::shared().reset_faults();
        service::connection_ok = true;
        service::first_login_pending = true;
        ASSERT_TRUE(session::wait_for_usage_reports(std::chrono::seconds(10)));
        m_plugin = std::make_unique<PluginHost>(GetParam());
    }
    void TearDown() override {
        qvtest::wait_for([] { return session::running_jobs() == 0; }, std::chrono::seconds(20));
        m_plugin.reset();
        qv_test::SimProcess::shared().reset_faults();
        service::ServiceSettings::set_current(m_saved);
    }

    bool ribbon() const { return GetParam() == qvhost::UiForm::ribbon; }

    /// Runs the Login command from the element of this test's form.
    void run_login_command() {
        if (ribbon())
            ASSERT_TRUE(m_plugin->host().press_ribbon_item("Login"));
        else
            ASSERT_TRUE(m_plugin->host().choose_menu_item("SignInToDocusign"));
    }

    /// The Login/Logout element's title in this test's form.
    std::u16string login_element_title() {
        if (ribbon()) {
            QvRibbonElement* e = m_plugin->runtime().find_ribbon_element("Login");
            return e ? e->title : u"";
        }
        const auto items = m_plugin->menu_items();
        return items.empty() ? u"" : items.front()->title;
    }

    std::vector<std::u16string> box_texts() {
        std::vector<std::u16string> texts;
        for (const auto& b : m_plugin->boxes())
            texts.push_back(b.text);
        m_plugin->host().clear_message_boxes();
        return texts;
    }

    std::unique_ptr<PluginHost> m_plugin;
    service::ServiceSettings m_saved;
};

TEST_P(SignUpAgainstService, TheLoginCommandLogsInAndKeepsTheCredentialsInMemory) {
    bool left_open = true;
    qvtest::on_dialog(dlg_sign_up,
                      [&](Dialog& d) { log_in(d, kDemoEmail, kDemoPassword, &left_open); });
    run_login_command();
    EXPECT_FALSE(left_open);
    EXPECT_EQ(box_texts(), std::vector<std::u16string>{u"You are now logged in to DocuSign."});
    EXPECT_EQ(host::plugin_state().logged_in, 1);
    EXPECT_EQ(login_element_title(), u"Logout of DocuSign");
    ASSERT_NE(session::session_state().account, nullptr);
    EXPECT_EQ(session::session_state().account->kept_email, kDemoEmail);
    EXPECT_EQ(session::session_state().account->kept_password, kDemoPassword);

    // The login is reported as such.
    nlohmann::json reports;
    ASSERT_TRUE(qvtest::wait_for([&] {
        reports = qv_test::SimProcess::shared().usage_reports();
        return !reports.empty() && reports.back().value("action", "") == "Login";
    }));
    EXPECT_EQ(reports.back().value("email", ""), "demo@quarvel.example");

    // Logout brings the login form back; the next login asks again.
    if (ribbon())
        ASSERT_TRUE(m_plugin->host().press_ribbon_item("Login"));
    else
        ASSERT_TRUE(m_plugin->host().choose_menu_item("SignOutOfDocusign"));
    EXPECT_EQ(host::plugin_state().logged_in, 0);
    EXPECT_EQ(login_element_title(), u"Login to DocuSign");
}

TEST_P(SignUpAgainstService, AWrongPasswordAsksWithTheQuestionBoxAndStaysLoggedOut) {
    bool left_open = false;
    qvtest::on_dialog(dlg_sign_up,
                      [&](Dialog& d) { log_in(d, kDemoEmail, u"not-the-password", &left_open); });
    run_login_command();
    EXPECT_TRUE(left_open);
    auto boxes = m_plugin->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"Invalid email and/or password. Are you sure this DocuSign account is activated?");
    EXPECT_EQ(boxes[0].type, 0x20);
    EXPECT_EQ(host::plugin_state().logged_in, 0);
    EXPECT_EQ(login_element_title(), u"Login to DocuSign");
}

INSTANTIATE_TEST_SUITE_P(Forms, SignUpAgainstService,
                         ::testing::Values(qvhost::UiForm::classic, qvhost::UiForm::ribbon),
                         [](const auto& info) {
                             return info.param == qvhost::UiForm::ribbon ? "Ribbon" : "Classic";
                         });

class NewMemberAgainstService : public SignUpAgainstService {};

TEST_P(NewMemberAgainstService, SignsUpActivatesLogsInAndSigns) {
    const std::u16string name = u"Jörg Neumann";
    // One member per form: the service keeps its members across the tests.
    const std::u16string email =
        ribbon() ? u"Joerg.Neumann@Example.com" : u"Joerg.Neumann@Example.org";
    const std::u16string password = u"neu-pass-7";

    // The sign-up: the activation text, the dialog ends, still logged out.
    bool left_open = true;
    qvtest::on_dialog(dlg_sign_up,
                      [&](Dialog& d) { sign_up(d, name, email, password, &left_open); });
    run_login_command();
    EXPECT_FALSE(left_open);
    EXPECT_EQ(box_texts(), std::vector<std::u16string>{kActivate});
    EXPECT_EQ(host::plugin_state().logged_in, 0);
    EXPECT_EQ(login_element_title(), u"Login to DocuSign");
    nlohmann::json reports;
    ASSERT_TRUE(qvtest::wait_for([&] {
        reports = qv_test::SimProcess::shared().usage_reports();
        return !reports.empty() && reports.back().value("action", "") == "New";
    }));
    EXPECT_EQ(reports.back().value("email", ""), platform::to_utf8(email)) << "as typed";

    // Not activated yet: the service refuses the login.
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) { log_in(d, email, password, &left_open); });
    run_login_command();
    EXPECT_TRUE(left_open);
    EXPECT_EQ(box_texts(),
              std::vector<std::u16string>{u"Invalid email and/or password. Are you "
                                          u"sure this DocuSign account is activated?"});

    // The activation link of the service's mail, then the login succeeds.
    ASSERT_TRUE(qv_test::SimProcess::shared().activate_pending(platform::to_utf8(email)));
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) { log_in(d, email, password, &left_open); });
    run_login_command();
    EXPECT_FALSE(left_open);
    EXPECT_EQ(host::plugin_state().logged_in, 1);
    EXPECT_EQ(login_element_title(), u"Logout of DocuSign");
    box_texts();

    // Sign runs with the kept member without asking, up to the signing page.
    ASSERT_NE(m_plugin->host().open_document(qvtest::sample_pdf("new-member.pdf")), nullptr);
    if (ribbon())
        ASSERT_TRUE(m_plugin->host().press_ribbon_item("SignDoc"));
    else
        ASSERT_TRUE(m_plugin->host().choose_menu_item("SignADocument"));
    for (const auto& e : m_plugin->host().events_named("dialog_shown"))
        EXPECT_NE(e.value("template", 0), dlg_login) << "kept credentials: no login dialog";
    ASSERT_NE(session::session_state().account, nullptr);
    const auto tabs = m_plugin->host().open_plugin_tabs();
    ASSERT_EQ(tabs.size(), 1u);
    session::main_view* view = qvtest::session_view_of(tabs[0]);
    ASSERT_NE(view, nullptr);
    const platform::WindowHandle browser = view->browser().handle();
    ASSERT_TRUE(qvtest::wait_for(
        [&] {
            for (const auto& n : platform::headless::navigations())
                if (n.view == browser && n.url.find("/Signing/StartInSession.aspx") != n.url.npos)
                    return true;
            return false;
        },
        std::chrono::seconds(20)))
        << "the Sign session did not reach the signing page";
    EXPECT_TRUE(box_texts().empty());
    auto envelope = qv_test::SimProcess::shared().last_body("CreateEnvelope");
    ASSERT_TRUE(envelope.has_value());
    EXPECT_NE(envelope->find(platform::to_utf8(email)), std::string::npos);
}

TEST_P(NewMemberAgainstService, SigningUpTwiceBeforeAndAfterTheActivation) {
    // One member per form: the service keeps its members across the tests.
    const std::u16string email =
        ribbon() ? u"twice.ribbon@example.com" : u"twice.classic@example.com";
    const std::u16string name = u"Twice Over";
    bool left_open = true;
    for (int i = 0; i < 2; ++i) {
        qvtest::on_dialog(dlg_sign_up,
                          [&](Dialog& d) { sign_up(d, name, email, u"twice-1", &left_open); });
        run_login_command();
        EXPECT_FALSE(left_open);
        EXPECT_EQ(box_texts(), std::vector<std::u16string>{kActivate}) << "sign-up " << i + 1;
    }
    ASSERT_TRUE(qv_test::SimProcess::shared().activate_pending(platform::to_utf8(email)));
    qvtest::on_dialog(dlg_sign_up,
                      [&](Dialog& d) { sign_up(d, name, email, u"twice-1", &left_open); });
    run_login_command();
    EXPECT_FALSE(left_open);
    EXPECT_EQ(box_texts(),
              std::vector<std::u16string>{u"Please try another email or name because the "
                                          u"combination of email and name entered already "
                                          u"exists."});
    EXPECT_EQ(host::plugin_state().logged_in, 0);
}

TEST_P(NewMemberAgainstService, AServiceFailureKeepsTheDialogOpenForAnotherTry) {
    const std::u16string email =
        ribbon() ? u"retry.ribbon@example.com" : u"retry.classic@example.com";
    qv_test::SimProcess::shared().arm_fault("status500_with_reason", 1, "NewAccount");
    std::vector<std::u16string> after_failure;
    bool second_left_open = true;
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        click(d, ctl_signup_name);
        d.handle_text_edited(ctl_signup_name, u"Retry Later");
        d.handle_text_edited(ctl_signup_email, email);
        d.handle_text_edited(ctl_signup_password, u"retry-1");
        d.handle_text_edited(ctl_signup_confirm, u"retry-1");
        d.handle_button(ctl_signup_button);
        if (!is_open(d))
            return;
        after_failure = box_texts();
        // The texts are still there: the same press tries again.
        d.handle_button(ctl_signup_button);
        second_left_open = is_open(d);
        if (second_left_open)
            d.handle_close();
    });
    run_login_command();
    ASSERT_EQ(after_failure.size(), 1u) << "the dialog closed on the failure";
    EXPECT_EQ(after_failure[0].rfind(u"DocuSign: ", 0), 0u);
    EXPECT_FALSE(second_left_open);
    EXPECT_EQ(box_texts(), std::vector<std::u16string>{kActivate});
}

INSTANTIATE_TEST_SUITE_P(Forms, NewMemberAgainstService,
                         ::testing::Values(qvhost::UiForm::classic, qvhost::UiForm::ribbon),
                         [](const auto& info) {
                             return info.param == qvhost::UiForm::ribbon ? "Ribbon" : "Classic";
                         });

} // namespace
