// The login dialog: its first state, each validation with its message, box type
// and focus, and the failure texts of the credential check.
#include "account/docusign_login.h"
#include "plugin_fixture.h"
#include "resources/dialog_templates.h"
#include "service/failures.h"
#include "service/service_settings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using qvtest::PluginHost;
using resources::ctl_login_email;
using resources::ctl_login_password;
using resources::ctl_login_remember;

// Values copied out of the dialog while it is up, since the callback that sees it has ended by the
// time the test checks them. The starting -1 in focus and checked matches no expected value, so a
// callback that did not run cannot pass those checks by accident.
struct Observed {
    bool found = false;
    std::u16string caption;
    int focus = -1;
    int checked = -1;
    std::u16string email_label;
    bool still_open = false;
    std::u16string email_text;
    std::u16string password_text;
};

// The callback runs inside do_modal, records the state before any input is sent and then leaves
// with Escape. The checks follow once do_modal has returned.
TEST(LoginDialog, OpensTickedWithHostTitleAndFocusOnOk) {
    PluginHost p;
    Observed seen;
    qvtest::on_dialog(resources::dlg_login, [&](platform::Dialog& d) {
        seen.found = true;
        seen.caption = d.caption();
        seen.focus = d.focused_control();
        seen.checked = d.is_checked(ctl_login_remember);
        seen.email_label = d.control_text(resources::ctl_email_label);
        // Escape is the input that produces the cancel result expected from do_modal below.
        d.handle_key(platform::DialogKey::escape);
    });
    account::CDocuSignLogin dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, u"Quarvel Reader");
    // Control 1 is the OK button, the same id the failure test presses to send the login.
    EXPECT_EQ(seen.focus, 1);
    EXPECT_EQ(seen.checked, 1);
    EXPECT_EQ(seen.email_label, u"Email");
    EXPECT_EQ(dialog.remember(), 1);
    EXPECT_EQ(p.runtime().last_dialog_window(), dialog.handle()); // handed to the host
}

// The host is created with German before the dialog exists, and the texts read inside the callback
// must already be the German ones.
TEST(LoginDialog, TextsFollowTheHostLanguage) {
    PluginHost p(qvhost::UiForm::classic, qvhost::language_german);
    std::u16string label, check;
    qvtest::on_dialog(resources::dlg_login, [&](platform::Dialog& d) {
        label = d.control_text(resources::ctl_email_label);
        check = d.control_text(ctl_login_remember);
        // Button 2 is the cancel button. The texts are copied before it is pressed, while the
        // controls still belong to an open dialog.
        d.handle_button(2);
    });
    account::CDocuSignLogin dialog;
    dialog.do_modal();
    EXPECT_EQ(label, u"E-Mail");
    EXPECT_EQ(check, u"  Anmeldung merken");
}

// One input pair with the message it must produce; focus is the id of the control that must hold
// the keyboard after the box.
struct ValidationCase {
    const char* name;
    std::u16string email;
    std::u16string password;
    std::u16string message;
    int focus;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so a failure shows the case name instead of the raw bytes of the struct.
void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginValidation : public ::testing::TestWithParam<ValidationCase> {};

// Types both fields, presses Enter and reads the dialog back before cancelling it. The typed texts
// must survive a failed check, so that the user can correct them.
TEST_P(LoginValidation, ShowsTheMessageMovesTheFocusAndStaysOpen) {
    const ValidationCase& c = GetParam();
    PluginHost p;
    Observed seen;
    qvtest::on_dialog(resources::dlg_login, [&](platform::Dialog& d) {
        seen.found = true;
        d.handle_text_edited(ctl_login_email, c.email);
        d.handle_text_edited(ctl_login_password, c.password);
        d.handle_key(platform::DialogKey::enter);
        // Focus, result and texts have to be read between Enter and the cancel button, because the
        // cancel gives the dialog a result and still_open would then be false.
        seen.focus = d.focused_control();
        seen.still_open = d.is_visible() && !d.result().has_value();
        seen.email_text = d.control_text(ctl_login_email);
        seen.password_text = d.control_text(ctl_login_password);
        d.handle_button(2);
    });
    account::CDocuSignLogin dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    ASSERT_TRUE(seen.found);
    auto boxes = p.boxes();
    // Exactly one box means that the first failed check ends the validation: EmptyBoth breaks both
    // rules but reports just the email. The ASSERT also guards the boxes[0] accesses that follow.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(boxes[0].caption, u"Quarvel Reader");
    EXPECT_EQ(seen.focus, c.focus);
    EXPECT_TRUE(seen.still_open);
    EXPECT_EQ(seen.email_text, c.email);
    EXPECT_EQ(seen.password_text, c.password);
}

const std::u16string kValidEmail = u"Please enter a valid email.";
const std::u16string kValidPassword = u"Please enter a valid password.";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginValidation,
    ::testing::Values(
        ValidationCase{"EmptyEmail", u"", u"pw", kValidEmail, ctl_login_email},
        ValidationCase{"EmptyBoth", u"", u"", kValidEmail, ctl_login_email},
        ValidationCase{"OnlyBlanks", u"   ", u"pw", kValidEmail, ctl_login_email},
        ValidationCase{"AtFirst", u"@b.c", u"pw", kValidEmail, ctl_login_email},
        ValidationCase{"DotOnlyBeforeAt", u"a.b@c", u"pw", kValidEmail, ctl_login_email},
        ValidationCase{"DotRightAfterAt", u"a@.c", u"pw", kValidEmail, ctl_login_email},
        ValidationCase{"EndsWithDot", u"a@b.", u"pw", kValidEmail, ctl_login_email},
        ValidationCase{"SecondAtAfterDot", u"a@b.c@d", u"pw", kValidEmail, ctl_login_email},
        ValidationCase{"BadEmailBeforeEmptyPassword", u"a@b", u"", kValidEmail, ctl_login_email},
        ValidationCase{"EmptyPassword", u"a@b.c", u"", kValidPassword, ctl_login_password}),
    [](const auto& info) { return std::string(info.param.name); });

// A loopback port that was free a moment ago and on which nobody listens: the
// socket is bound, never listens, and is closed again, so connections to the
// port are refused. (A server object that was bound but never ran keeps its
// socket listening, and a connection to it would wait instead of failing.)
int closed_port() {
    // The zeroed address leaves the port at 0, which asks the system to pick a free one.
    // getsockname must run before close, as it reads the chosen port from the bound socket. If a
    // call fails, the result stays 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Points the process-wide service settings at a port that refuses connections, so the credential
// check fails without any server.
class LoginFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved = service::ServiceSettings::current();
        // Works on a copy, so the fields not set here keep their values and m_saved stays as it
        // was for TearDown.
        service::ServiceSettings s = m_saved;
        s.service_host = "127.0.0.1";
        s.service_port = closed_port();
        s.usage_report_url.clear();
        service::ServiceSettings::set_current(s);
    }
    // GoogleTest runs TearDown even after a failed ASSERT in the test body, so the changed
    // settings do not reach later tests.
    void TearDown() override { service::ServiceSettings::set_current(m_saved); }
    service::ServiceSettings m_saved;
};

// Valid input gets past the validation and fails in the exchange instead. That path leaves the
// focus alone, unlike the validation cases above.
TEST_F(LoginFailure, NoConnectionShowsTheConnectionTextWithTheCheckDialogFirst) {
    PluginHost p;
    // A pending first login makes the check dialog appear even though connection_ok starts as
    // true. The failed exchange must then turn connection_ok to false, which is checked below.
    service::connection_ok = true;
    service::first_login_pending = true;
    Observed seen;
    qvtest::on_dialog(resources::dlg_login, [&](platform::Dialog& d) {
        d.handle_text_edited(ctl_login_email, u"user@example.com");
        d.handle_text_edited(ctl_login_password, u"secret");
        // Puts the focus on a field other than the one that a failed email check would select, so
        // an unwanted move would show.
        d.set_focus(ctl_login_password);
        d.handle_button(1);
        seen.focus = d.focused_control();
        seen.still_open = !d.result().has_value();
        seen.email_text = d.control_text(ctl_login_email);
        d.handle_button(2);
    });
    account::CDocuSignLogin dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"DocuSign requires an Internet connection. ");
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_TRUE(seen.still_open);
    EXPECT_EQ(seen.focus, ctl_login_password) << "the focus stays where it was";
    EXPECT_EQ(seen.email_text, u"user@example.com");
    EXPECT_FALSE(service::connection_ok);

    // The connection-check dialog came up (owned by the login dialog) and went.
    auto shown = p.host().events_named("dialog_shown");
    // The events keep the order in which the dialogs came up, and an event without a template
    // counts as 0. Comparing the whole list proves the order and that no third dialog was shown.
    std::vector<int> templates;
    for (const auto& e : shown)
        templates.push_back(e.value("template", 0));
    EXPECT_EQ(templates, (std::vector<int>{resources::dlg_login, resources::dlg_connection_check}));
    for (platform::Dialog* d : platform::Dialog::live_dialogs())
        EXPECT_NE(d->template_id(), resources::dlg_connection_check) << "check dialog left over";
}

} // namespace
