/*
 * Builds the module's four dialog layouts as plain data and hands out one shared, constant copy of
 * each. A make_ function fills a DialogTemplate by value, and the matching public accessor keeps
 * the result in a function-local static, so the work is done once, at the first request.
 * find_dialog_template turns a dialog id into the address of that same copy. A control row gives
 * id, kind, text, left, top, width, height and style bits; the order of the rows matters because
 * it sets the tab order.
 */
#include "resources/dialog_templates.h"

#include "resources/strings.h"

namespace resources {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

// Style bits for the last field of a control row, joined with |. Labels and group boxes carry 0
// there and are no tab stops.
constexpr std::uint32_t tab = platform::style_tabstop;
constexpr std::uint32_t hscroll = platform::style_auto_hscroll;
constexpr std::uint32_t password = platform::style_password;
constexpr std::uint32_t disabled = platform::style_disabled;

// The label ids used here, ctl_email_label and ctl_password_label, appear again in the sign-up
// dialog, so a control id identifies a control only within its own dialog.
DialogTemplate make_login() {
    DialogTemplate t;
    t.id = dlg_login;
    t.caption = u"DocuSign Login"; // replaced by the host title when the dialog opens
    t.cx = 186;
    t.cy = 84;
    t.style = platform::dialog_popup | platform::dialog_caption | platform::dialog_system_menu |
              platform::dialog_modal_frame | platform::dialog_centre_mouse;
    // Template order is tab order: OK, Cancel, e-mail, password, check box.
    t.controls = {
        {ctl_ok, ControlKind::default_push_button, u"OK", 74, 62, 50, 14, tab},
        {ctl_cancel, ControlKind::push_button, u"Cancel", 126, 62, 50, 14, tab},
        {ctl_login_email, ControlKind::edit, u"", 48, 8, 130, 14, tab | hscroll},
        {ctl_login_password, ControlKind::edit, u"", 48, 26, 130, 14, tab | password | hscroll},
        {ctl_email_label, ControlKind::label, u"Email", 10, 13, 37, 8, 0},
        {ctl_password_label, ControlKind::label, u"Password", 10, 28, 38, 12, 0},
        {ctl_login_remember, ControlKind::auto_checkbox, u"  remember authentication", 9, 44, 123,
         10, tab},
    };
    return t;
}

// Unlike the other three, this template carries dialog_visible and has no tab stop: its one
// control is a label, so no button ends the dialog.
DialogTemplate make_connection_check() {
    DialogTemplate t;
    t.id = dlg_connection_check;
    t.x = 0;
    t.y = 0;
    t.cx = 164;
    t.cy = 54;
    // No caption bar: only the one line of text.
    t.style = platform::dialog_popup | platform::dialog_visible | platform::dialog_system_menu |
              platform::dialog_modal_frame | platform::dialog_centre;
    t.controls = {
        {ctl_checking_text, ControlKind::label, u"Checking Internet connection...", 29, 21, 114, 14,
         0},
    };
    return t;
}

// Two group boxes split the width of 320: the login half spans 7 to 160 (7 + 153), the sign-up
// half 161 to 312 (161 + 151). The four edits and the button of the sign-up half start disabled
// and take no input until other code enables them; both links start enabled.
DialogTemplate make_sign_up() {
    DialogTemplate t;
    t.id = dlg_sign_up;
    t.caption = u"DocuSign"; // replaced by the host title when the dialog opens
    t.cx = 320;
    t.cy = 180;
    t.style = platform::dialog_popup | platform::dialog_caption | platform::dialog_system_menu |
              platform::dialog_modal_frame | platform::dialog_centre;
    // Ordered so that the tab stops run 6010, 6018, 6020, 6012, 6014, 6013, 6015,
    // 6021, 6025, 6026, with each label just before its edit.
    t.controls = {
        {ctl_signup_login_group, ControlKind::group_box, u"Login to an existing DocuSign account",
         7, 7, 153, 166, 0},
        {ctl_email_label, ControlKind::label, u"Email", 14, 24, 43, 8, 0},
        {ctl_signup_login_email, ControlKind::edit, u"", 14, 35, 126, 14, tab | hscroll},
        {ctl_password_label, ControlKind::label, u"Password", 14, 56, 65, 8, 0},
        {ctl_signup_login_password, ControlKind::edit, u"", 14, 66, 126, 14, tab | password},
        {ctl_signup_login_button, ControlKind::push_button, u"Login", 86, 154, 50, 14, tab},
        {ctl_signup_new_group, ControlKind::group_box, u"Sign up for a new DocuSign account", 161,
         7, 151, 166, 0},
        {ctl_signup_name_label, ControlKind::label, u"Name  (e.g. John Smith)    ", 169, 24, 114, 8,
         0},
        {ctl_signup_name, ControlKind::edit, u"", 169, 35, 126, 14, tab | disabled},
        {ctl_signup_email_label, ControlKind::label, u"Email", 169, 56, 62, 8, 0},
        {ctl_signup_email, ControlKind::edit, u"", 169, 66, 126, 14, tab | disabled},
        {ctl_signup_password_label, ControlKind::label, u"Password  (at least 6 characters) ", 169,
         87, 120, 8, 0},
        {ctl_signup_password, ControlKind::edit, u"", 169, 98, 126, 14, tab | password | disabled},
        {ctl_signup_confirm_label, ControlKind::label, u"Confirm Password", 169, 120, 123, 8, 0},
        {ctl_signup_confirm, ControlKind::edit, u"", 169, 131, 126, 14, tab | password | disabled},
        {ctl_signup_button, ControlKind::push_button, u"Sign Up", 249, 154, 50, 14, tab | disabled},
        {ctl_signup_trouble_link, ControlKind::link, u"Login trouble?", 14, 156, 64, 14, tab},
        {ctl_signup_why_link, ControlKind::link, u"Why sign up?", 169, 157, 63, 12, tab},
    };
    return t;
}

// The question's text is empty because it names the envelope, which a shared constant template
// cannot hold; it has to be set on the open dialog. Question, edit and Cancel all end at 222 (8 +
// 214, 50 + 172, 172 + 50), leaving a right margin of 8.
DialogTemplate make_void_reason() {
    DialogTemplate t;
    t.id = dlg_void_reason;
    t.caption = u"DocuSign"; // replaced by the host title when the dialog opens
    t.cx = 230;
    t.cy = 92;
    t.style = platform::dialog_popup | platform::dialog_caption | platform::dialog_system_menu |
              platform::dialog_modal_frame | platform::dialog_centre;
    // Tab order: the reason's edit first (it has the focus), then OK and Cancel.
    t.controls = {
        {ctl_void_question, ControlKind::label, u"", 8, 8, 214, 26, 0},
        {ctl_void_reason_label, ControlKind::label, u"&Reason:", 8, 42, 40, 8, 0},
        {ctl_void_reason, ControlKind::edit, u"", 50, 40, 172, 14, tab | hscroll},
        {ctl_ok, ControlKind::default_push_button, u"OK", 118, 70, 50, 14, tab},
        {ctl_cancel, ControlKind::push_button, u"Cancel", 172, 70, 50, 14, tab},
    };
    return t;
}

} // namespace

// The static is initialised once even when threads race to the first call, and the reference stays
// valid until static destruction. The other accessors work the same way.
const platform::DialogTemplate& void_reason_dialog_template() {
    static const platform::DialogTemplate t = make_void_reason();
    return t;
}

const platform::DialogTemplate& login_dialog_template() {
    static const platform::DialogTemplate t = make_login();
    return t;
}

const platform::DialogTemplate& connection_check_template() {
    static const platform::DialogTemplate t = make_connection_check();
    return t;
}

const platform::DialogTemplate& sign_up_dialog_template() {
    static const platform::DialogTemplate t = make_sign_up();
    return t;
}

// The pointer refers to an accessor's static, so the caller must not free it. Pass a DialogId:
// 6107 is both dlg_void_reason and the control ctl_void_reason_label, while another control id
// such as 6001 gives null.
const platform::DialogTemplate* find_dialog_template(int id) {
    switch (id) {
    case dlg_login:
        return &login_dialog_template();
    case dlg_sign_up:
        return &sign_up_dialog_template();
    case dlg_connection_check:
        return &connection_check_template();
    case dlg_void_reason:
        return &void_reason_dialog_template();
    }
    return nullptr;
}

} // namespace resources
