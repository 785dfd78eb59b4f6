// The login and sign-up dialog on the headless back-end: its first state, the
// half switch, every check of both halves with its message, box type and focus,
// and how the sign-up's outcomes end (or keep) the dialog. The service is a
// small HTTPS server on loopback that answers as each case needs.
#include "account/docusign_sign_up.h"
#include "platform/headless/headless_backend.h"
#include "platform/utf8.h"
#include "plugin_fixture.h"
#include "resources/dialog_templates.h"
#include "resources/resource_store.h"
#include "service/failures.h"
#include "service/service_settings.h"
#include "session/net_progress_bar.h"
#include "tests/plugin/service/tls_test_server.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace resources;
using platform::Dialog;
using qvtest::PluginHost;

// The input controls of the login half. Their order is the order of the enabled flags collected
// below, and their number is the 3 in the expected vectors.
constexpr int kLoginFields[] = {ctl_signup_login_email, ctl_signup_login_password,
                                ctl_signup_login_button};
// The input controls of the sign-up half, five in number, which is the 5 in the expected vectors.
// The last one is the button, which has no text to compare.
constexpr int kSignUpFields[] = {ctl_signup_name, ctl_signup_email, ctl_signup_password,
                                 ctl_signup_confirm, ctl_signup_button};

// Both conditions are needed: a dialog that has been ended carries a result, and one that is
// merely hidden is not open to the user either.
bool is_open(const Dialog& d) {
    return d.is_visible() && !d.result().has_value();
}

/// Clicks the middle of control `id` (disabled or not) in the client area.
void click(Dialog& d, int id) {
    // Sends a position rather than a control id, so the dialog itself has to find out what was
    // hit. That is what lets a click on a disabled field reach the half switch.
    const platform::Rect r = d.control_rect_in_client(id);
    d.handle_click(r.x + r.width / 2, r.y + r.height / 2);
}

// A loopback port with nothing listening: every exchange fails in the HTTP layer
// at once (the connection is refused). The port is bound, read and closed again.
int closed_port() {
    // Port 0 in the zeroed address lets the system choose. getsockname then overwrites address
    // with the port really bound, and this must happen while the socket is open.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and the settings take a plain number, so it is
    // converted on the way out.
    return ntohs(address.sin_port);
}

/// Settings pointed at `port` (nothing listening unless a test server does),
/// with the usage report off; restored afterwards. An exchange whose answer
/// takes long on a slow machine still shows no late connection check.
class SettingsScope {
  public:
    // Saves the current settings before changing anything, since m_saved is initialised ahead of
    // the body. Create the scope before the dialog, because the dialog's link address is built
    // from these values.
    explicit SettingsScope(int port, std::string ca_file = {}) : m_saved(current()) {
        // With 30 seconds the late check cannot come up during a short exchange, so tests that
        // count dialogs do not depend on the speed of the machine.
        session::set_late_connection_check_delay(std::chrono::seconds(30));
        service::ServiceSettings s = m_saved;
        s.service_host = "localhost";
        s.service_port = port;
        // A test with its own TLS server passes that server's certificate file so the client can
        // verify it. An empty argument keeps the file already configured.
        if (!ca_file.empty())
            s.ca_file = std::move(ca_file);
        s.usage_report_url.clear();
        service::ServiceSettings::set_current(s);
    }
    // Restores the saved settings as a whole. The delay has no saved value and goes to a fixed 300
    // milliseconds instead.
    ~SettingsScope() {
        service::ServiceSettings::set_current(m_saved);
        session::set_late_connection_check_delay(std::chrono::milliseconds(300));
    }

  private:
    // Gives the member initialiser a short name for the process-wide settings; called before
    // m_saved exists, so it must stay static.
    static service::ServiceSettings current() { return service::ServiceSettings::current(); }
    service::ServiceSettings m_saved;
};

// What the dialog looks like before any input, copied in the callback and compared after it has
// closed. The starting values differ from the expected ones, so a callback that did not run is
// noticed.
struct FirstState {
    bool found = false;
    std::u16string caption;
    int focus = 0;
    bool login_bold = false;
    bool sign_up_bold = false;
    std::vector<bool> login_enabled;
    std::vector<bool> sign_up_enabled;
    std::string trouble_url;
    std::string why_url;
    std::u16string login_caption;
};

// Reads everything first and sends Escape last. Login must be the active half with its fields
// enabled, while those of the sign-up half are disabled.
TEST(SignUpDialog, OpensWithTheLoginHalfActiveBoldCaptionsAndBothLinks) {
    PluginHost p;
    // No server runs on 8443 and none is needed, as nothing is sent. The number just has to turn
    // up in the address of the trouble link.
    SettingsScope settings(8443);
    FirstState seen;
    bool login_mode = false;
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        seen.found = true;
        seen.caption = d.caption();
        seen.focus = d.focused_control();
        // find_control returns a pointer that is used directly, so both group controls have to
        // exist in the template.
        seen.login_bold = d.find_control(ctl_signup_login_group)->bold;
        seen.sign_up_bold = d.find_control(ctl_signup_new_group)->bold;
        for (int id : kLoginFields)
            seen.login_enabled.push_back(d.is_control_enabled(id));
        for (int id : kSignUpFields)
            seen.sign_up_enabled.push_back(d.is_control_enabled(id));
        seen.trouble_url = d.find_control(ctl_signup_trouble_link)->url;
        seen.why_url = d.find_control(ctl_signup_why_link)->url;
        seen.login_caption = d.control_text(ctl_signup_login_group);
        // The cast holds because this callback is registered for dlg_sign_up, and the dialog
        // opened below under that id is a CDocuSignSignUp.
        login_mode = static_cast<account::CDocuSignSignUp&>(d).login_mode();
        d.handle_key(platform::DialogKey::escape);
    });
    account::CDocuSignSignUp dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, u"Quarvel Reader");
    EXPECT_EQ(seen.focus, ctl_signup_login_email);
    EXPECT_TRUE(seen.login_bold);
    EXPECT_TRUE(seen.sign_up_bold);
    EXPECT_EQ(seen.login_enabled, std::vector<bool>(3, true));
    EXPECT_EQ(seen.sign_up_enabled, std::vector<bool>(5, false));
    EXPECT_EQ(seen.trouble_url, "https://localhost:8443/member/MemberForgotPassword.aspx");
    EXPECT_EQ(seen.why_url, "http://127.0.0.1:8480/using-docusign?ref=quarvel");
    EXPECT_EQ(seen.login_caption, u"Login to an existing DocuSign account");
    EXPECT_TRUE(login_mode);
    EXPECT_FALSE(dialog.logged_in());
    EXPECT_TRUE(p.boxes().empty());
    // Unlike the login dialog, this one is not handed to the host.
    EXPECT_NE(p.runtime().last_dialog_window(), dialog.handle());
}

// 443 is the default port of https, so the address leaves it out, whereas 8443 in the neighbouring
// tests has to be written. The function is static, so neither a dialog nor a host is needed.
TEST(SignUpDialog, ThePasswordPageOfTheStandardPortNamesNoPort) {
    SettingsScope settings(443);
    EXPECT_EQ(account::CDocuSignSignUp::forgot_password_url(),
              "https://localhost/member/MemberForgotPassword.aspx");
}

// Pressing a link must not end the dialog, or the second link could not be pressed. Each press is
// recorded by the host as a link_opened event.
TEST(SignUpDialog, ALinkClickOpensItsAddress) {
    PluginHost p;
    SettingsScope settings(8443);
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        d.handle_button(ctl_signup_why_link);
        d.handle_button(ctl_signup_trouble_link);
        d.handle_close();
    });
    account::CDocuSignSignUp dialog;
    dialog.do_modal();
    std::vector<std::string> opened;
    for (const auto& e : p.host().events_named("link_opened"))
        opened.push_back(e.value("url", ""));
    // The events come in the order of the presses, why link first, so swapping the two presses
    // above means swapping these lines too.
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "http://127.0.0.1:8480/using-docusign?ref=quarvel",
                          "https://localhost:8443/member/MemberForgotPassword.aspx"}));
}

// With no browser to open, each link says its address in a box owned by the
// dialog, and no link counts as opened.
TEST(SignUpDialog, ALinkWithoutABrowserShowsItsAddress) {
    PluginHost p;
    SettingsScope settings(8443);
    // This switch belongs to the headless back-end and not to one dialog. It is turned on again as
    // soon as do_modal returns, ahead of the checks, so a failed ASSERT cannot leave it off for
    // later tests.
    platform::headless::set_browser_available(false);
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        d.handle_button(ctl_signup_why_link);
        d.handle_button(ctl_signup_trouble_link);
        d.handle_close();
    });
    account::CDocuSignSignUp dialog;
    dialog.do_modal();
    platform::headless::set_browser_available(true);
    EXPECT_TRUE(p.host().events_named("link_opened").empty());
    const auto boxes = p.boxes();
    // Must stay an ASSERT: the loop below uses the box index on the addresses array, which has two
    // entries.
    ASSERT_EQ(boxes.size(), 2u);
    const char16_t* addresses[] = {u"http://127.0.0.1:8480/using-docusign?ref=quarvel",
                                   u"https://localhost:8443/member/MemberForgotPassword.aspx"};
    // Box i belongs to the i-th link pressed. The text is the fixed sentence, a line break and
    // then the same address that a browser would have been given.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, std::u16string(u"No web browser could be opened. Please open "
                                                u"this address in your browser:\n") +
                                     addresses[i]);
        EXPECT_EQ(boxes[i].type, 0x40);
    }
}

// A way to leave the dialog without logging in. The action is passed directly as the dialog
// callback.
struct Ending {
    const char* name;
    std::function<void(Dialog&)> act;
};

// Prints just the name, since the stored function has no readable form for a failure message.
void PrintTo(const Ending& c, std::ostream* os) {
    *os << c.name;
}

class SignUpDialogEnding : public ::testing::TestWithParam<Ending> {};

// Leaving must not run the field checks: the fields are empty, which would bring up a message on
// Enter, yet no box may appear.
TEST_P(SignUpDialogEnding, EndsWithTwoAndNoLogin) {
    PluginHost p;
    qvtest::on_dialog(dlg_sign_up, GetParam().act);
    account::CDocuSignSignUp dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    EXPECT_FALSE(dialog.logged_in());
    EXPECT_TRUE(p.boxes().empty());
}

// The third case clicks into the sign-up half before Escape, which shows that cancelling works the
// same from either half.
INSTANTIATE_TEST_SUITE_P(Cases, SignUpDialogEnding,
                         ::testing::Values(Ending{"Escape",
                                                  [](Dialog& d) {
                                                      d.handle_key(platform::DialogKey::escape);
                                                  }},
                                           Ending{"CloseBox", [](Dialog& d) { d.handle_close(); }},
                                           Ending{"EscapeInTheSignUpHalf",
                                                  [](Dialog& d) {
                                                      click(d, ctl_signup_name);
                                                      d.handle_key(platform::DialogKey::escape);
                                                  }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Snapshot of both halves at one moment. The switch test takes several of them and compares them
// after the dialog has closed.
struct Halves {
    std::vector<bool> login_enabled;
    std::vector<bool> sign_up_enabled;
    std::vector<std::u16string> login_texts;
    std::vector<std::u16string> sign_up_texts;
    bool login_mode = false;
    int focus = 0;
};

// Reads without changing anything, so it can be called between two inputs. The button of each half
// takes part in the enabled flags but not in the texts, which gives 3 and 5 flags but 2 and 4
// texts.
Halves halves_of(Dialog& d) {
    Halves h;
    for (int id : kLoginFields)
        h.login_enabled.push_back(d.is_control_enabled(id));
    for (int id : kSignUpFields)
        h.sign_up_enabled.push_back(d.is_control_enabled(id));
    for (int id : {ctl_signup_login_email, ctl_signup_login_password})
        h.login_texts.push_back(d.control_text(id));
    for (int id : {ctl_signup_name, ctl_signup_email, ctl_signup_password, ctl_signup_confirm})
        h.sign_up_texts.push_back(d.control_text(id));
    // Requires d to be the sign-up dialog, which holds for callbacks registered under dlg_sign_up.
    h.login_mode = static_cast<account::CDocuSignSignUp&>(d).login_mode();
    h.focus = d.focused_control();
    return h;
}

// Goes from login to sign-up and back, with a snapshot after each step. One half is enabled at a
// time, and the half being left loses its texts.
TEST(SignUpDialog, AClickOnAFieldOfTheInactiveHalfSwitchesAndEmptiesTheOther) {
    PluginHost p;
    Halves after_name, after_background, after_login_click;
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        // The login fields are filled before the switch, because empty fields could not show that
        // the switch clears them.
        d.handle_text_edited(ctl_signup_login_email, u"user@example.com");
        d.handle_text_edited(ctl_signup_login_password, u"secret");
        click(d, ctl_signup_name);
        after_name = halves_of(d);

        d.handle_text_edited(ctl_signup_name, u"John Smith");
        d.handle_text_edited(ctl_signup_email, u"john@example.com");
        d.handle_text_edited(ctl_signup_password, u"secret1");
        d.handle_text_edited(ctl_signup_confirm, u"secret1");
        d.handle_click(2, 2); // the dialog's own background, outside both frames' fields
        // Neither the background nor a label counts as a field of the other half, so both clicks
        // together must leave the mode and the four texts as they were.
        click(d, ctl_signup_name_label);
        after_background = halves_of(d);

        // Clicks the password and not the first field of the login half. The focus has to follow
        // the field that was hit rather than jump to the default one.
        click(d, ctl_signup_login_password);
        after_login_click = halves_of(d);
        d.handle_close();
    });
    account::CDocuSignSignUp dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);

    EXPECT_EQ(after_name.login_enabled, std::vector<bool>(3, false));
    EXPECT_EQ(after_name.sign_up_enabled, std::vector<bool>(5, true));
    // A vector built from a count alone holds that many empty strings, so this expects two emptied
    // login fields. The sign-up texts are compared with four of them further down.
    EXPECT_EQ(after_name.login_texts, std::vector<std::u16string>(2));
    EXPECT_FALSE(after_name.login_mode);
    EXPECT_EQ(after_name.focus, ctl_signup_name) << "the field clicked takes the keyboard";

    EXPECT_EQ(after_background.sign_up_enabled, std::vector<bool>(5, true));
    EXPECT_EQ(
        after_background.sign_up_texts,
        (std::vector<std::u16string>{u"John Smith", u"john@example.com", u"secret1", u"secret1"}));
    EXPECT_FALSE(after_background.login_mode);

    EXPECT_EQ(after_login_click.login_enabled, std::vector<bool>(3, true));
    EXPECT_EQ(after_login_click.sign_up_enabled, std::vector<bool>(5, false));
    EXPECT_EQ(after_login_click.sign_up_texts, std::vector<std::u16string>(4));
    EXPECT_TRUE(after_login_click.login_mode);
    EXPECT_EQ(after_login_click.focus, ctl_signup_login_password);
    EXPECT_TRUE(p.boxes().empty());
}

// The expected texts are compared in full. The space at the end of kNoInternet belongs to the
// message, and removing it breaks the comparisons.
const std::u16string kValidEmail = u"Please enter a valid email.";
const std::u16string kValidPassword = u"Please enter a valid password.";
// Although it speaks of a name, this same message is expected for an email or password that is too
// long.
const std::u16string kTooLong = u"Name must not exceed 1000 characters.";
const std::u16string kNoInternet = u"DocuSign requires an Internet connection. ";

// The length counts UTF-16 units, which is also how the limit of 1000 is measured. The default
// letter x breaks no other rule, so such a text can fail for its length alone.
std::u16string units(std::size_t n, char16_t c = u'x') {
    return std::u16string(n, c);
}

// One pair of login inputs, the message it must lead to, and the id of the control expected to
// hold the focus afterwards.
struct LoginCase {
    const char* name;
    std::u16string email;
    std::u16string password;
    std::u16string message;
    int focus;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class SignUpDialogLoginChecks : public ::testing::TestWithParam<LoginCase> {};

// Enter in the login half: each failed check shows its message as information,
// moves the focus as the case says and leaves the dialog open. Nothing listens
// on the service port, so input that passes every check ends in the
// connection text.
TEST_P(SignUpDialogLoginChecks, ShowTheMessageMoveTheFocusAndStayOpen) {
    const LoginCase& c = GetParam();
    PluginHost p;
    // With a refused connection, input that passes all checks still ends in exactly one box. This
    // lets the passing case share the test body with the failing ones.
    SettingsScope settings(closed_port());
    bool found = false, open = false;
    int focus = 0;
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        found = true;
        d.handle_text_edited(ctl_signup_login_email, c.email);
        d.handle_text_edited(ctl_signup_login_password, c.password);
        // Enter acts on the active half. That is login here, because the dialog has just opened
        // and no click has switched it.
        d.handle_key(platform::DialogKey::enter);
        // State is taken before handle_close, which would otherwise give the dialog a result and
        // make it count as closed.
        open = is_open(d);
        focus = d.focused_control();
        d.handle_close();
    });
    account::CDocuSignSignUp dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    ASSERT_TRUE(found);
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(boxes[0].caption, u"Quarvel Reader");
    EXPECT_EQ(focus, c.focus);
    EXPECT_TRUE(open);
    EXPECT_FALSE(dialog.logged_in());
}

// The text @example.com has 12 units, so 989 more make 1001, one over the limit, and 988 make
// exactly 1000, which passes. A bad or overlong email is reported ahead of an empty password, so
// the email checks come first. In the last case both fields are at the limit and the connection
// text proves they passed; the focus is still on the email, where it was at opening.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignUpDialogLoginChecks,
    ::testing::Values(LoginCase{"EverythingEmpty", u"", u"", kValidEmail, ctl_signup_login_email},
                      LoginCase{"EmptyEmail", u"", u"secret", kValidEmail, ctl_signup_login_email},
                      LoginCase{"NothingBeforeTheAt", u"@example.com", u"secret", kValidEmail,
                                ctl_signup_login_email},
                      LoginCase{"NoDotAfterTheAt", u"user@example", u"secret", kValidEmail,
                                ctl_signup_login_email},
                      LoginCase{"BadEmailBeforeEmptyPassword", u"user@", u"", kValidEmail,
                                ctl_signup_login_email},
                      LoginCase{"EmailOf1001Units", units(989) + u"@example.com", u"secret",
                                kTooLong, ctl_signup_login_email},
                      LoginCase{"EmailTooLongBeforeEmptyPassword", units(989) + u"@example.com",
                                u"", kTooLong, ctl_signup_login_email},
                      LoginCase{"EmptyPassword", u"user@example.com", u"", kValidPassword,
                                ctl_signup_login_password},
                      LoginCase{"PasswordOf1001Units", u"user@example.com", units(1001), kTooLong,
                                ctl_signup_login_password},
                      LoginCase{"BothOf1000UnitsReachTheService", units(988) + u"@example.com",
                                units(1000), kNoInternet, ctl_signup_login_email}),
    [](const auto& info) { return std::string(info.param.name); });

// One set of sign-up inputs with the first message they must lead to. There is no focus member
// because the focus must stay on the confirmation field in each case.
struct SignUpCase {
    const char* name;
    std::u16string user_name;
    std::u16string email;
    std::u16string password;
    std::u16string confirmation;
    std::u16string message;
};

void PrintTo(const SignUpCase& c, std::ostream* os) {
    *os << c.name;
}

class SignUpDialogSignUpChecks : public ::testing::TestWithParam<SignUpCase> {};

// Shown when at least one field is empty, and ahead of any other complaint: the name a&b with a
// bad email and a short password still gives this text if the confirmation is missing.
const std::u16string kFillAll = u"Please fill in all boxes.";
// Refers to the name. Either character alone is enough, as John & Jane and John <Smith> both lead
// here.
const std::u16string kNoAmpersand = u"Please do not input '&' or '<' .";
// Five units are too few and six are enough: 12345 ends here, while 12345< gets past this check
// and fails the next one.
const std::u16string kTooShort = u"Passwords must be at least 6 characters long.";
const std::u16string kAngles = u"Passwords must not contain '<' or '>'.";
// The comparison respects case, so Secret1 and secret1 differ. That input passes the other
// password checks, which makes this message the one left to show.
const std::u16string kDiffer = u"The passwords entered do not match. Please try again.";

// Enter in the sign-up half: each failed check shows its message as information,
// leaves the focus where it was and the dialog open. A check that passes is
// shown by the next one failing.
TEST_P(SignUpDialogSignUpChecks, ShowTheMessageKeepTheFocusAndStayOpen) {
    const SignUpCase& c = GetParam();
    PluginHost p;
    SettingsScope settings(closed_port());
    bool found = false, open = false;
    int focus = 0;
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        found = true;
        // The sign-up fields are disabled at opening. The click makes their half the active one,
        // so that Enter later runs the sign-up and not the login.
        click(d, ctl_signup_email);
        d.handle_text_edited(ctl_signup_name, c.user_name);
        d.handle_text_edited(ctl_signup_email, c.email);
        d.handle_text_edited(ctl_signup_password, c.password);
        d.handle_text_edited(ctl_signup_confirm, c.confirmation);
        // The confirmation is neither the field clicked above nor the one a message is likely to
        // be about, so a focus that moved would be noticed.
        d.set_focus(ctl_signup_confirm);
        d.handle_key(platform::DialogKey::enter);
        open = is_open(d);
        focus = d.focused_control();
        d.handle_close();
    });
    account::CDocuSignSignUp dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    ASSERT_TRUE(found);
    // One box for inputs with several faults shows that checking stops at the first of them.
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(focus, ctl_signup_confirm);
    EXPECT_TRUE(open);
}

// Valid values shared by the cases and by sign_up. The outcome test looks for this name, spelled
// out, in the request body, so the two must change together.
const std::u16string kName = u"John Smith";
const std::u16string kEmail = u"john@example.com";

// Emptiness is checked first, then the name, the email and the passwords. To show that a value
// passes, a case adds a fault that is checked later: a name of 1000 units is paired with the email
// bad and gives the email message, and the valid email forms are paired with the password short,
// five units, and give the length message. Moving a check therefore changes the expected text of
// such cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignUpDialogSignUpChecks,
    ::testing::Values(
        SignUpCase{"AllEmpty", u"", u"", u"", u"", kFillAll},
        SignUpCase{"EmptinessBeforeEveryOtherFault", u"a&b", u"bad", u"1", u"", kFillAll},
        SignUpCase{"EmptyName", u"", kEmail, u"secret", u"secret", kFillAll},
        SignUpCase{"NameWithAmpersand", u"John & Jane", kEmail, u"secret", u"secret", kNoAmpersand},
        SignUpCase{"NameWithLessThan", u"John <Smith>", kEmail, u"secret", u"secret", kNoAmpersand},
        SignUpCase{"NameOf1001Units", units(1001), kEmail, u"secret", u"secret", kTooLong},
        SignUpCase{"NameOf1000UnitsPasses", units(1000), u"bad", u"secret", u"secret", kValidEmail},
        SignUpCase{"EmailWithNothingBeforeTheAt", kName, u"@example.com", u"secret", u"secret",
                   kValidEmail},
        SignUpCase{"EmailWithASecondAt", kName, u"john@example@com.de", u"secret", u"secret",
                   kValidEmail},
        SignUpCase{"EmailWithParenthesisBeforeTheAt", kName, u"jo(hn@example.com", u"secret",
                   u"secret", kValidEmail},
        SignUpCase{"EmailWithCommaBeforeTheAt", kName, u"jo,hn@example.com", u"secret", u"secret",
                   kValidEmail},
        SignUpCase{"EmailWithDotRightAfterTheAt", kName, u"john@.example.com", u"secret", u"secret",
                   kValidEmail},
        SignUpCase{"EmailWithHyphenRightAfterTheAt", kName, u"john@-example.com", u"secret",
                   u"secret", kValidEmail},
        SignUpCase{"EmailWithDigitAfterTheLastDot", kName, u"john@example.c0m", u"secret",
                   u"secret", kValidEmail},
        SignUpCase{"EmailEndingInADot", kName, u"john@example.com.", u"secret", u"secret",
                   kValidEmail},
        SignUpCase{"CapitalsPassTheEmailCheck", kName, u"John.Smith@Example.COM", u"short",
                   u"short", kTooShort},
        SignUpCase{"SeveralLabelsPassTheEmailCheck", kName, u"john@mail.example.co.uk", u"short",
                   u"short", kTooShort},
        SignUpCase{"HyphenInTheFirstLabelPasses", kName, u"john@e-xample.com", u"short", u"short",
                   kTooShort},
        SignUpCase{"PasswordOf5Units", kName, kEmail, u"12345", u"12345", kTooShort},
        SignUpCase{"PasswordOf6UnitsPassesTheLength", kName, kEmail, u"12345<", u"12345<", kAngles},
        SignUpCase{"PasswordWithGreaterThanEvenWhenConfirmed", kName, kEmail, u"secret>",
                   u"secret>", kAngles},
        SignUpCase{"PasswordOf1001Units", kName, kEmail, units(1001), units(1001), kTooLong},
        SignUpCase{"ConfirmationDiffersInCase", kName, kEmail, u"Secret1", u"secret1", kDiffer}),
    [](const auto& info) { return std::string(info.param.name); });

// One fixed NewAccount answer of the loopback service.
struct Answer {
    // The HTTP status sent with the body. Refusals use 200 like successes, and just the fault uses
    // 500.
    int status;
    std::string body;
};

// Wraps result in a SOAP 1.1 envelope. The argument goes in as it is, without escaping, so it has
// to be well-formed XML elements such as <Success>true</Success>.
std::string new_account_answer(const std::string& result) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<NewAccountResponse xmlns=\"http://www.docusign.net/API/AccountManagement\">"
           "<NewAccountResult>" +
           result + "</NewAccountResult></NewAccountResponse></soap:Body></soap:Envelope>";
}

// A refusal is a normal answer at HTTP level: status 200 with Success false, and the reason
// carried by the error code alone.
Answer refused(const std::string& code) {
    return {200, new_account_answer("<Success>false</Success><ErrorCode>" + code + "</ErrorCode>")};
}

// A SOAP 1.1 fault is sent with status 500. The reason stands in both faultstring and ErrorReason,
// so the expected message is the same whichever of the two the client shows.
Answer fault_with_reason(const std::string& reason) {
    return {500, "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                 "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                 "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>" +
                     reason + "</faultstring><detail><ErrorCode>1</ErrorCode><ErrorReason>" +
                     reason + "</ErrorReason></detail></soap:Fault></soap:Body></soap:Envelope>"};
}

// One service answer, the text the user must see for it, and whether the dialog remains open for
// another attempt.
struct OutcomeCase {
    const char* name;
    Answer answer;
    std::u16string message;
    bool stays_open;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class SignUpDialogOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

/// Fills the sign-up half with valid input and presses its button.
void sign_up(Dialog& d) {
    // Without this click the login half would still be active and the sign-up fields disabled.
    click(d, ctl_signup_name);
    d.handle_text_edited(ctl_signup_name, kName);
    d.handle_text_edited(ctl_signup_email, kEmail);
    d.handle_text_edited(ctl_signup_password, u"secret1");
    d.handle_text_edited(ctl_signup_confirm, u"secret1");
    // Returns after the exchange is over and its message has been shown, so callers can look at
    // is_open directly afterwards.
    d.handle_button(ctl_signup_button);
}

// What the service answers decides the message (all information boxes) and
// whether the dialog ends: a plain refusal ends it with 2, an answered error
// keeps it open for another try.
TEST_P(SignUpDialogOutcomes, ShowTheMappedTextAndEndOrStay) {
    const OutcomeCase& c = GetParam();
    PluginHost p;
    // The server must exist before SettingsScope, which needs its port and certificate file. The
    // handler gives the same answer to any request; the count of requests is checked at the end.
    qv_test::TlsTestServer server([&](const httplib::Request&, httplib::Response& res) {
        res.status = c.answer.status;
        res.set_content(c.answer.body, "text/xml; charset=utf-8");
    });
    SettingsScope settings(server.port(), server.ca_file());
    // States that the connection is proven and no first login is pending, the one combination in
    // which no connection check comes up. Both flags are global, so the test sets them instead of
    // relying on what ran before.
    service::connection_ok = true;
    service::first_login_pending = false;
    bool open = false;
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        sign_up(d);
        open = is_open(d);
        // A plain refusal has already ended the dialog. It is closed by hand just when it stayed
        // open, as do_modal would otherwise go on waiting.
        if (open)
            d.handle_close();
    });
    account::CDocuSignSignUp dialog;
    // Even a created account ends with the cancel result and without a login, because the account
    // still has to be activated by email. The message tells the outcomes apart, not the result.
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    EXPECT_EQ(open, c.stays_open);
    EXPECT_FALSE(dialog.logged_in());
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].type, 0x40);
    // Exactly one request may have been sent, and the ASSERT makes sure that seen()[0] exists for
    // the next check.
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_NE(server.seen()[0].body.find("<MemberUserName>John Smith</MemberUserName>"),
              std::string::npos);
    // The connection was proven before: no connection check came up.
    for (const auto& e : p.host().events_named("dialog_shown"))
        EXPECT_NE(e.value("template", 0), dlg_connection_check);
}

// Created and AwaitingActivation lead to the same activation text, and an existing member gets a
// text of its own. Other codes are shown as they came, after the prefix DocuSign: and a space, as
// with Invalid_Member_Email. Only the fault leaves the dialog open.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignUpDialogOutcomes,
    ::testing::Values(
        OutcomeCase{"Created",
                    {200, new_account_answer("<Success>true</Success>")},
                    u"To activate your DocuSign account please check your email.",
                    false},
        OutcomeCase{"AwaitingActivation", refused("Member_Email_And_User_Name_Awaiting_Activation"),
                    u"To activate your DocuSign account please check your email.", false},
        OutcomeCase{"AlreadyExists",
                    refused("Member_Email_And_User_Name_Already_Exists_For_This_Account"),
                    u"Please try another email or name because the combination of email and "
                    u"name entered already exists.",
                    false},
        OutcomeCase{"AnyOtherCode", refused("Invalid_Member_Email"),
                    u"DocuSign: Invalid_Member_Email", false},
        OutcomeCase{"AnsweredError", fault_with_reason("The service is down for maintenance."),
                    u"DocuSign: The service is down for maintenance.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The two global connection flags before the sign-up, and whether the connection check must appear
// for them.
struct CheckCase {
    const char* name;
    bool connection_ok;
    bool first_login_pending;
    bool check_shown;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class SignUpDialogConnectionCheck : public ::testing::TestWithParam<CheckCase> {};

// Without a connection the sign-up ends in the connection text and closes; the
// connection check comes up only while the connection is not proven.
TEST_P(SignUpDialogConnectionCheck, ShownOnlyWhileTheConnectionIsNotProven) {
    const CheckCase& c = GetParam();
    PluginHost p;
    SettingsScope settings(closed_port());
    service::connection_ok = c.connection_ok;
    service::first_login_pending = c.first_login_pending;
    // Starts as true, the opposite of what is expected, so the test fails if the callback does not
    // run.
    bool open = true;
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        sign_up(d);
        open = is_open(d);
        // Not reached when the test passes. It keeps do_modal from waiting on a dialog that
        // wrongly stayed open, so the failure is reported by the EXPECT below.
        if (open)
            d.handle_close();
    });
    account::CDocuSignSignUp dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    EXPECT_FALSE(open);
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNoInternet);
    EXPECT_EQ(boxes[0].type, 0x40);
    // Collects over all dialog events instead of expecting a fixed list, since the sign-up dialog
    // reports itself there as well.
    bool shown = false;
    for (const auto& e : p.host().events_named("dialog_shown"))
        shown = shown || e.value("template", 0) == dlg_connection_check;
    EXPECT_EQ(shown, c.check_shown);
    // The check dialog must be destroyed by now and not just hidden, as a hidden one would still
    // be listed among the live dialogs.
    for (Dialog* d : Dialog::live_dialogs())
        EXPECT_NE(d->template_id(), dlg_connection_check) << "check dialog left over";
    // Both flags end as false whatever they were before: in FirstExchange the failed attempt uses
    // up the pending first login and also withdraws connection_ok.
    EXPECT_FALSE(service::connection_ok);
    EXPECT_FALSE(service::first_login_pending);
}

// Proven is the one case without the check. FirstExchange shows that a pending first login brings
// it up even with connection_ok true, and Lost that a false connection_ok is enough by itself.
INSTANTIATE_TEST_SUITE_P(Cases, SignUpDialogConnectionCheck,
                         ::testing::Values(CheckCase{"Proven", true, false, false},
                                           CheckCase{"FirstExchange", true, true, true},
                                           CheckCase{"Lost", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What input during a running sign-up achieved.
struct DuringTheExchange {
    // Tells a task that did not run from one that found the dialog closed or switched; without it
    // the other values could not be interpreted.
    bool ran = false;
    bool still_open = false;
    bool sign_up_half_active = false;
    std::u16string name_text;
};

// The server holds its answer while a task on the UI thread sends every kind of input that could
// disturb the sign-up. The task then lets the server go on, and the dialog ends through the normal
// outcome.
TEST(SignUpDialog, WhileTheSignUpRunsInputIsIgnoredAndTheUiKeepsRunning) {
    PluginHost p;
    // Written by the UI thread and read by the server's thread, hence atomic.
    std::atomic<bool> release{false};
    // The wait lasts at most 500 rounds of 10 milliseconds, about 5 seconds. If the UI thread is
    // blocked, the answer still goes out and the test fails on seen->ran instead of hanging.
    qv_test::TlsTestServer server([&](const httplib::Request&, httplib::Response& res) {
        // Held until the UI thread has handled the input below (bounded).
        for (int i = 0; i < 500 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(new_account_answer("<Success>true</Success>"), "text/xml");
    });
    SettingsScope settings(server.port(), server.ca_file());
    service::connection_ok = true;
    service::first_login_pending = false;
    // Shared between the test, the dialog callback and the posted task, each of which holds its
    // own pointer to the same record.
    auto seen = std::make_shared<DuringTheExchange>();
    qvtest::on_dialog(dlg_sign_up, [&, seen](Dialog& d) {
        // The task keeps the handle and not the reference d. When it runs it looks for the handle
        // among the live dialogs, so it does not touch a dialog that has gone in the meantime.
        const platform::WindowHandle window = d.handle();
        // Has to be posted before sign_up, which does not return until the exchange is over. The
        // task can run in between only if the UI thread goes on handling its queue while it waits.
        platform::post_unbound_task([&, seen, window] {
            for (Dialog* live : Dialog::live_dialogs()) {
                if (live->handle() != window)
                    continue;
                seen->ran = true;
                // On an idle dialog these inputs would send a second sign-up, end the dialog or
                // switch the half. They are sent one after another, and the state is read once
                // after the last of them.
                live->handle_button(ctl_signup_button);
                live->handle_key(platform::DialogKey::enter);
                live->handle_key(platform::DialogKey::escape);
                live->handle_close();
                click(*live, ctl_signup_login_email);
                seen->still_open = is_open(*live);
                // The name field is enabled just while the sign-up half is active, so this shows
                // whether the click on the login email switched halves. Its text would also have
                // been emptied by a switch.
                seen->sign_up_half_active = live->is_control_enabled(ctl_signup_name);
                seen->name_text = live->control_text(ctl_signup_name);
            }
            // Stands outside the loop, so the server is released even if the dialog was not found.
            release = true;
        });
        sign_up(d);
    });
    account::CDocuSignSignUp dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    // The later expectations read what the task recorded, so they mean something only if it ran;
    // hence the ASSERT.
    ASSERT_TRUE(seen->ran) << "the UI thread handled nothing while the sign-up ran";
    EXPECT_TRUE(seen->still_open) << "input during the exchange ended the dialog";
    EXPECT_TRUE(seen->sign_up_half_active) << "the half switched during the exchange";
    EXPECT_EQ(seen->name_text, kName);
    // Both the repeated button press and Enter could have sent another request. One request seen
    // by the server shows that neither did.
    EXPECT_EQ(server.seen().size(), 1u) << "a second sign-up was sent";
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"To activate your DocuSign account please check your email.");
}

// Differs from the sign-up, which closes the dialog when there is no connection. After a failed
// login the same text is shown, but the user can try again.
TEST(SignUpDialog, ALoginWithoutAConnectionKeepsTheDialogOpen) {
    PluginHost p;
    SettingsScope settings(closed_port());
    bool open = false;
    qvtest::on_dialog(dlg_sign_up, [&](Dialog& d) {
        d.handle_text_edited(ctl_signup_login_email, u"user@example.com");
        d.handle_text_edited(ctl_signup_login_password, u"secret");
        // Uses the button itself, whereas the login checks above go through Enter.
        d.handle_button(ctl_signup_login_button);
        open = is_open(d);
        d.handle_close();
    });
    account::CDocuSignSignUp dialog;
    EXPECT_EQ(dialog.do_modal(), platform::result_cancel);
    EXPECT_TRUE(open);
    EXPECT_FALSE(dialog.logged_in());
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNoInternet);
    EXPECT_EQ(boxes[0].type, 0x40);
}

} // namespace

namespace {

// Every text the dialog (and the connection check it brings up) can show.
constexpr int kShownStrings[] = {
    str_logged_in,
    str_invalid_credentials,
    str_unsupported_characters,
    str_enter_valid_email,
    str_enter_valid_password,
    str_fill_all_boxes,
    str_no_ampersand_or_less,
    str_requires_internet,
    str_password_too_short,
    str_password_angle_brackets,
    str_passwords_differ,
    str_activate_account,
    str_account_exists,
    str_unexpected_error,
    str_name_too_long,
};

// Edit fields hold what the user types and have no entry to translate. Controls of the other kinds
// must have a text in both tables.
bool shows_text(platform::ControlKind kind) {
    return kind != platform::ControlKind::edit;
}

// Pairs the language the host is started with and the table file that its texts must come from.
struct LanguageCase {
    const char* name;
    int language;
    const char* file;
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.name;
}

class SignUpDialogTexts : public ::testing::TestWithParam<LanguageCase> {};

// Gives a null value if the resource is missing and, because exceptions are switched off in parse,
// a discarded value if it is not valid JSON. Neither is an object, so the caller's is_object check
// catches both.
nlohmann::json language_table(const char* file) {
    auto bytes = resources::read_resource(std::string("lang/") + file);
    if (!bytes)
        return {};
    return nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
}

// Both string tables hold every message the dialog can show and a text for
// every control of the dialog (and of the connection check it brings up) that
// shows one, and the host hands those out in the table's language.
TEST_P(SignUpDialogTexts, EveryTextTheDialogCanShowIsInBothTables) {
    const nlohmann::json table = language_table(GetParam().file);
    // An ASSERT, because the lookups below need an object to work on.
    ASSERT_TRUE(table.is_object()) << GetParam().file;
    // The host decides the language in which load_text answers, so it must exist before the first
    // text is loaded.
    PluginHost p(qvhost::UiForm::classic, GetParam().language);
    for (int id : kShownStrings) {
        const std::string key = std::to_string(id);
        // The table is const, and operator[] on a const json value requires the key to exist. The
        // ASSERT therefore has to come before the lookup.
        ASSERT_TRUE(table["strings"].contains(key)) << "string " << id;
        const std::string text = table["strings"][key].get<std::string>();
        EXPECT_FALSE(text.empty()) << "string " << id;
        // Ties the two sources together: the text handed out by the host, converted from UTF-16 to
        // UTF-8, must equal the entry in the file for that language.
        EXPECT_EQ(platform::to_utf8(resources::load_text(id)), text) << "string " << id;
    }
    for (int dialog_id : {dlg_sign_up, dlg_connection_check}) {
        // Walks the template and not the table, so a control added to the dialog is covered
        // without changing the test.
        const platform::DialogTemplate* templ = find_dialog_template(dialog_id);
        ASSERT_NE(templ, nullptr);
        const nlohmann::json& dialog = table["dialogs"][std::to_string(dialog_id)];
        ASSERT_TRUE(dialog.is_object()) << "dialog " << dialog_id;
        for (const platform::ControlTemplate& c : templ->controls) {
            if (!shows_text(c.kind))
                continue;
            const std::string key = std::to_string(c.id);
            // The text is read only if the key was found, as && stops at the first false. Being an
            // EXPECT, it reports every missing control in one run and does not end at the first.
            EXPECT_TRUE(dialog["controls"].contains(key) &&
                        !dialog["controls"][key].get<std::string>().empty())
                << "dialog " << dialog_id << " control " << c.id;
        }
    }
}

// Each case names both the language and its file, so a mismatched pair would fail on the
// comparison of the texts.
INSTANTIATE_TEST_SUITE_P(
    Languages, SignUpDialogTexts,
    ::testing::Values(LanguageCase{"English", qvhost::language_english, "en.json"},
                      LanguageCase{"German", qvhost::language_german, "de.json"}),
    [](const auto& info) { return std::string(info.param.name); });

// Catches a string that was copied into the German table without being translated, which the
// presence check above would accept.
TEST(SignUpDialogTexts, TheGermanTablesDifferFromTheEnglishOnesForEveryShownText) {
    std::vector<std::u16string> english, german;
    {
        // Each host has a block of its own, so the English one is gone before the German one
        // starts and load_text answers for a single host at a time.
        PluginHost p(qvhost::UiForm::classic, qvhost::language_english);
        for (int id : kShownStrings)
            english.push_back(resources::load_text(id));
    }
    {
        PluginHost p(qvhost::UiForm::classic, qvhost::language_german);
        for (int id : kShownStrings)
            german.push_back(resources::load_text(id));
        // One text is compared word for word. A mere difference from English would not show that
        // the language is German or that letters such as ü arrive intact.
        EXPECT_EQ(resources::load_text(str_invalid_credentials),
                  u"Ungültige E-Mail-Adresse und/oder ungültiges Passwort. Sind Sie sicher, "
                  u"dass dieses DocuSign-Konto aktiviert ist?");
    }
    // The loop uses one index for both lists and for kShownStrings, which works because each list
    // was filled in the order of that array.
    ASSERT_EQ(english.size(), german.size());
    for (std::size_t i = 0; i < english.size(); ++i)
        EXPECT_NE(english[i], german[i]) << "string " << kShownStrings[i] << " is not translated";
}

} // namespace
