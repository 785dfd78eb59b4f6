// The login and sign-up dialog of the "Login to DocuSign" command: its left half
// logs in to an existing DocuSign account, its right half signs up for a new
// one. One half is active at a time; a click on a field of the other half
// switches to it. A login closes the dialog with 1 and sets `logged_in()`; a
// sign-up asks the user to activate the account from the service's e-mail and
// closes with 2 (it does not log in).
#pragma once

#include "controls/x_group_box.h"
#include "platform/dialog.h"

#include <string>

namespace account {

class CDocuSignSignUp : public platform::Dialog {
  public:
    /// A dialog on template 6007; it opens with the login half active.
    CDocuSignSignUp();
    /// Wipes what was typed.
    ~CDocuSignSignUp() override;

    /// After `do_modal()`: true when it closed with 1 after a login the service
    /// accepted; then `login_email()` and `login_password()` are what was typed.
    bool logged_in() const { return m_logged_in; }
    const std::u16string& login_email() const { return m_login_email; }
    const std::u16string& login_password() const { return m_login_password; }
    /// True while the login half is the active one (what Enter runs).
    bool login_mode() const { return m_login_mode; }

    /// "Login trouble?": the service host's password-reset page.
    static std::string forgot_password_url();
    /// "Why sign up?": the page on the `why_sign_up_host` setting's host.
    static std::string why_sign_up_url();

    bool on_init_dialog() override;
    /// Enter (no default button): the action of the active half.
    void on_ok() override;
    /// Escape and the close box: closes with 2, except while an exchange runs.
    void on_cancel() override;
    /// 6020 runs the login action, 6021 the sign-up action.
    void on_command(int control_id) override;
    /// The half switch: a click on a (disabled) field of the other half.
    void on_left_button_up(int x, int y) override;
    void do_data_exchange(platform::DataExchange& dx) override;
    void on_link_not_opened(int control_id, const std::string& url) override;

  private:
    void login_action();
    void sign_up_action();
    void activate_login_half(bool login);
    void show_info(int string_id);

    std::u16string m_login_email;
    std::u16string m_login_password;
    std::u16string m_name;
    std::u16string m_sign_up_email;
    std::u16string m_sign_up_password;
    std::u16string m_confirmation;
    controls::CXGroupBox m_login_group;
    controls::CXGroupBox m_sign_up_group;
    bool m_login_mode = false;
    bool m_logged_in = false;
    bool m_busy = false; ///< an exchange runs: input is ignored until it ended
};

} // namespace account
