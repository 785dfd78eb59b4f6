// The login dialog: asks for the e-mail address and password of a DocuSign
// account when Sign or Send starts while the plug-in is logged out, checks them
// with the service and closes with OK only when the service accepted them.
#pragma once

#include "platform/dialog.h"

#include <string>

namespace account {

class CDocuSignLogin : public platform::Dialog {
  public:
    /// An empty dialog on template 6002 with the remember box ticked.
    CDocuSignLogin();
    /// Wipes what was typed.
    ~CDocuSignLogin() override;

    /// After `do_modal()` answered 1: what the user typed, and the remember box.
    const std::u16string& email() const { return m_email; }
    const std::u16string& password() const { return m_password; }
    int remember() const { return m_remember; }

    bool on_init_dialog() override;
    /// The login action (OK button and Enter): validates, checks the credentials
    /// with the service and closes with 1; every failure keeps the dialog open.
    void on_ok() override;
    /// Closes with 2, except while a credential check runs (it has to finish first).
    void on_cancel() override;
    void do_data_exchange(platform::DataExchange& dx) override;

  private:
    void show_info(int string_id);

    std::u16string m_email;
    std::u16string m_password;
    int m_remember = 1;
    bool m_checking = false; ///< a credential check runs (its local loop keeps input flowing)
};

} // namespace account
