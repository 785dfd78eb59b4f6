#include "account/docusign_sign_up.h"

#include "account/email_check.h"
#include "account/failure_boxes.h"
#include "account/submit_new_account.h"
#include "platform/html_view.h"
#include "platform/utf8.h"
#include "resources/dialog_templates.h"
#include "resources/settings_text.h"
#include "resources/strings.h"
#include "service/failures.h"
#include "service/operations.h"
#include "service/service_settings.h"
#include "session/check_login.h"
#include "session/session_state.h"
#include "session/usage_report.h"

#include <array>
#include <cstring>
#include <exception>

namespace account {
namespace {

using namespace resources;

// Every length limit of the dialog, in UTF-16 units.
constexpr std::size_t kMaxLength = 1000;
constexpr std::size_t kMinPasswordLength = 6;

constexpr std::array kLoginFields{ctl_signup_login_email, ctl_signup_login_password};
constexpr std::array kSignUpFields{ctl_signup_name, ctl_signup_email, ctl_signup_password,
                                   ctl_signup_confirm};

// Marks an exchange as running for as long as it runs, whichever way it ends.
class BusyWhile {
  public:
    explicit BusyWhile(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyWhile() { m_busy = false; }
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

  private:
    bool& m_busy;
};

} // namespace

CDocuSignSignUp::CDocuSignSignUp() : platform::Dialog(sign_up_dialog_template()) {}

CDocuSignSignUp::~CDocuSignSignUp() {
    for (std::u16string* text : {&m_login_email, &m_login_password, &m_name, &m_sign_up_email,
                                 &m_sign_up_password, &m_confirmation})
        session::wipe_text(*text);
}

std::string CDocuSignSignUp::forgot_password_url() {
    const service::ServiceSettings& s = service::ServiceSettings::current();
    std::string host = s.service_host;
    if (s.service_port != 443)
        host += ":" + std::to_string(s.service_port);
    return "https://" + host + "/member/MemberForgotPassword.aspx";
}

std::string CDocuSignSignUp::why_sign_up_url() {
    return "http://" + service::ServiceSettings::current().why_sign_up_host +
           "/using-docusign?ref=quarvel";
}

void CDocuSignSignUp::on_link_not_opened(int, const std::string& url) {
    // Without a browser the user is given the address to open elsewhere.
    resources::show_message(
        resources::filled_text(resources::str_open_address_yourself, {platform::to_utf16(url)}),
        resources::mb_information, handle());
}

void CDocuSignSignUp::do_data_exchange(platform::DataExchange& dx) {
    if (dx.save()) {
        // What was typed before goes wiped, not just freed.
        for (std::u16string* text : {&m_login_password, &m_sign_up_password, &m_confirmation})
            session::wipe_text(*text);
    }
    platform::ddx_text(dx, ctl_signup_login_email, m_login_email);
    platform::ddx_text(dx, ctl_signup_login_password, m_login_password);
    platform::ddx_text(dx, ctl_signup_name, m_name);
    platform::ddx_text(dx, ctl_signup_email, m_sign_up_email);
    platform::ddx_text(dx, ctl_signup_password, m_sign_up_password);
    platform::ddx_text(dx, ctl_signup_confirm, m_confirmation);
    controls::ddx_control(dx, ctl_signup_login_group, m_login_group);
    controls::ddx_control(dx, ctl_signup_new_group, m_sign_up_group);
}

bool CDocuSignSignUp::on_init_dialog() {
    platform::Dialog::on_init_dialog(); // controls filled, group frames attached
    // A login is the way to a session: a browser starts while the user types.
    platform::keep_spare_browser(true);
    try {
        set_link_url(ctl_signup_trouble_link, forgot_password_url());
        set_link_url(ctl_signup_why_link, why_sign_up_url());
    } catch (const std::exception&) {
        // Unusable settings: the links stay without an address (and do nothing);
        // the login itself reports the settings' problem.
    }
    localise_dialog(handle(), dlg_sign_up);
    m_login_group.set_bold();
    m_sign_up_group.set_bold();
    set_caption(host_title());
    m_login_mode = true;
    return true; // the first tab stop, the login e-mail, gets the focus
}

void CDocuSignSignUp::show_info(int string_id) {
    show_string(string_id, mb_information, handle());
}

void CDocuSignSignUp::on_ok() {
    if (m_busy)
        return;
    if (m_login_mode)
        login_action();
    else
        sign_up_action();
}

void CDocuSignSignUp::on_cancel() {
    if (m_busy)
        return;
    platform::Dialog::on_cancel();
}

void CDocuSignSignUp::on_command(int control_id) {
    switch (control_id) {
    case ctl_signup_login_button:
        if (!m_busy)
            login_action();
        return;
    case ctl_signup_button:
        if (!m_busy)
            sign_up_action();
        return;
    default:
        platform::Dialog::on_command(control_id);
        return;
    }
}

void CDocuSignSignUp::on_left_button_up(int x, int y) {
    if (m_busy)
        return;
    const auto hit = [&](const auto& fields) {
        for (int id : fields)
            if (control_rect_in_client(id).contains(x, y))
                return id;
        return 0;
    };
    int field = hit(kLoginFields);
    if (field)
        activate_login_half(true);
    else if ((field = hit(kSignUpFields)))
        activate_login_half(false);
    // The field clicked takes the keyboard: the one that had it is disabled now,
    // and typing would otherwise go nowhere.
    if (field)
        set_focus(field);
}

void CDocuSignSignUp::activate_login_half(bool login) {
    // The half that goes inactive is emptied.
    for (int id : kLoginFields) {
        enable_control(id, login);
        if (!login)
            set_control_text(id, u"");
    }
    enable_control(ctl_signup_login_button, login);
    for (int id : kSignUpFields) {
        enable_control(id, !login);
        if (login)
            set_control_text(id, u"");
    }
    enable_control(ctl_signup_button, !login);
    m_login_mode = login;
}

void CDocuSignSignUp::login_action() {
    update_data(true);
    if (m_login_email.empty()) {
        show_info(str_enter_valid_email);
        set_focus(ctl_signup_login_email);
        return;
    }
    // The copies may hold a password: they are wiped when the action ends.
    const session::SharedSecret email_utf8 =
        session::make_shared_secret(platform::to_utf8(m_login_email));
    const session::SharedSecret password_utf8 =
        session::make_shared_secret(platform::to_utf8(m_login_password));
    if (!basic_email_check(*email_utf8)) {
        show_info(str_enter_valid_email);
        set_focus(ctl_signup_login_email);
        return;
    }
    if (m_login_email.size() > kMaxLength) {
        show_info(str_name_too_long);
        set_focus(ctl_signup_login_email);
        return;
    }
    if (m_login_password.empty()) {
        show_info(str_enter_valid_password);
        set_focus(ctl_signup_login_password);
        return;
    }
    if (m_login_password.size() > kMaxLength) {
        show_info(str_name_too_long);
        set_focus(ctl_signup_login_password);
        return;
    }
    std::optional<session::JobResult<session::Done>> checked;
    {
        BusyWhile busy(m_busy);
        checked = session::check_login(email_utf8->c_str(), password_utf8->c_str(), handle());
    }
    if (!checked)
        return; // the window went while the check ran
    if (!checked->ok()) {
        m_logged_in = false;
        show_login_failure(checked->failure(), handle());
        return;
    }
    show_info(str_logged_in);
    m_logged_in = true;
    platform::Dialog::on_ok(); // the members once more, then closed with 1
    session::send_usage_report(u"Login", m_login_email);
}

void CDocuSignSignUp::sign_up_action() {
    m_logged_in = false;
    const std::u16string name = control_text(ctl_signup_name);
    const std::u16string email = control_text(ctl_signup_email);
    std::u16string password = control_text(ctl_signup_password);
    std::u16string confirmation = control_text(ctl_signup_confirm);
    const session::WipedAtScopeEnd wiped(password, confirmation);

    // Failed checks leave the focus where it is.
    if (name.empty() || email.empty() || password.empty() || confirmation.empty())
        return show_info(str_fill_all_boxes);
    if (name.find_first_of(u"&<") != std::u16string::npos)
        return show_info(str_no_ampersand_or_less);
    if (name.size() > kMaxLength)
        return show_info(str_name_too_long);
    if (!sign_up_email_check(email))
        return show_info(str_enter_valid_email);
    if (password.size() < kMinPasswordLength)
        return show_info(str_password_too_short);
    if (password.find_first_of(u"<>") != std::u16string::npos)
        return show_info(str_password_angle_brackets);
    if (password.size() > kMaxLength)
        return show_info(str_name_too_long);
    if (password != confirmation)
        return show_info(str_passwords_differ);

    std::optional<session::JobResult<session::Done>> created;
    {
        BusyWhile busy(m_busy);
        created = submit_new_account(email, name, password, handle());
    }
    if (!created)
        return; // the window went while the sign-up ran
    if (!created->ok()) {
        if (show_sign_up_failure(created->failure(), handle()))
            end_dialog(platform::result_cancel);
        return;
    }
    show_info(str_activate_account);
    end_dialog(platform::result_cancel);
    session::send_usage_report(u"New", email);
}

} // namespace account
