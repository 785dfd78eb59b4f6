// The module's dialog templates, as data compiled into the module.
#pragma once

#include "platform/dialog_template.h"

namespace resources {

/// Control ids of the dialogs.
enum ControlId : int {
    ctl_ok = 1,
    ctl_cancel = 2,
    // Login dialog (6002).
    ctl_login_email = 6000,
    ctl_login_password = 6001,
    ctl_login_remember = 6005,
    ctl_email_label = 6035,
    ctl_password_label = 6036,
    // Connection-check dialog (6017).
    ctl_checking_text = 6041,
    // Login and sign-up dialog (6007).
    ctl_signup_login_email = 6010,
    ctl_signup_name = 6012,
    ctl_signup_password = 6013,
    ctl_signup_email = 6014,
    ctl_signup_confirm = 6015,
    ctl_signup_login_password = 6018,
    ctl_signup_login_button = 6020,
    ctl_signup_button = 6021,
    ctl_signup_trouble_link = 6025,
    ctl_signup_why_link = 6026,
    ctl_signup_login_group = 6030,
    ctl_signup_new_group = 6031,
    ctl_signup_name_label = 6037,
    ctl_signup_email_label = 6038,
    ctl_signup_password_label = 6039,
    ctl_signup_confirm_label = 6040,
    // Void-reason dialog (6107).
    ctl_void_reason_label = 6107,
    ctl_void_question = 6108,
    ctl_void_reason = 6109,
};

/// Login dialog: e-mail, password and "  remember authentication".
const platform::DialogTemplate& login_dialog_template();

/// Connection-check dialog: "Checking Internet connection...".
const platform::DialogTemplate& connection_check_template();

/// Login and sign-up dialog: a login half and a sign-up half.
const platform::DialogTemplate& sign_up_dialog_template();

/// Void-reason dialog: the question naming the envelope, the reason's edit,
/// OK and Cancel.
const platform::DialogTemplate& void_reason_dialog_template();

/// The template of dialog `id`, or null when the module has none.
const platform::DialogTemplate* find_dialog_template(int id);

} // namespace resources
