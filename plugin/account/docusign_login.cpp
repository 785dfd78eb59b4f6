#include "account/docusign_login.h"

#include "account/email_check.h"
#include "account/failure_boxes.h"
#include "hostapi/host_call.h"
#include "platform/html_view.h"
#include "platform/utf8.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"
#include "service/failures.h"
#include "session/check_login.h"
#include "session/session_state.h"
#include "session/usage_report.h"

#include <cstring>
#include <exception>

namespace account {

CDocuSignLogin::CDocuSignLogin() : platform::Dialog(resources::login_dialog_template()) {
    m_remember = 1;
}

CDocuSignLogin::~CDocuSignLogin() {
    session::wipe_text(m_email);
    session::wipe_text(m_password);
}

void CDocuSignLogin::do_data_exchange(platform::DataExchange& dx) {
    if (dx.save())
        session::wipe_text(m_password); // what was typed before goes wiped, not just freed
    platform::ddx_text(dx, resources::ctl_login_email, m_email);
    platform::ddx_text(dx, resources::ctl_login_password, m_password);
    platform::ddx_check(dx, resources::ctl_login_remember, m_remember);
}

bool CDocuSignLogin::on_init_dialog() {
    platform::Dialog::on_init_dialog(); // controls get the members: the box shows ticked
    resources::localise_dialog(handle(), resources::dlg_login);
    set_caption(resources::host_title());
    hostapi::host_call(hostapi::ops::hand_dialog)(handle());
    // The user is about to open a session: a browser starts while they type.
    platform::keep_spare_browser(true);
    return true; // the first tab stop, OK, gets the focus
}

void CDocuSignLogin::show_info(int string_id) {
    resources::show_string(string_id, resources::mb_information, handle());
}

void CDocuSignLogin::on_cancel() {
    if (m_checking)
        return;
    platform::Dialog::on_cancel();
}

void CDocuSignLogin::on_ok() {
    if (m_checking)
        return;
    update_data(true);
    if (m_email.empty()) {
        show_info(resources::str_enter_valid_email);
        set_focus(resources::ctl_login_email);
        return;
    }
    // The copies may hold a password: they are wiped when the action ends.
    const session::SharedSecret email_utf8 =
        session::make_shared_secret(platform::to_utf8(m_email));
    const session::SharedSecret password_utf8 =
        session::make_shared_secret(platform::to_utf8(m_password));
    if (!basic_email_check(*email_utf8)) {
        show_info(resources::str_enter_valid_email);
        set_focus(resources::ctl_login_email);
        return;
    }
    if (m_password.empty()) {
        show_info(resources::str_enter_valid_password);
        set_focus(resources::ctl_login_password);
        return;
    }
    m_checking = true;
    const auto checked =
        session::check_login(email_utf8->c_str(), password_utf8->c_str(), handle());
    m_checking = false;
    if (!checked)
        return; // the window went while the check ran
    if (!checked->ok()) {
        show_login_failure(checked->failure(), handle());
        return;
    }
    end_dialog(platform::result_ok);
    session::send_usage_report(u"Login", m_email);
}

} // namespace account
