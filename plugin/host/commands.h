// The command handler: every UI element of the plug-in ends up here.
#pragma once

#include "host/command_record.h"
#include "session/main_view.h"

#include <memory>
#include <string>
#include <string_view>

namespace host {

/// Runs the element's command (UI thread): refuses while an upload runs (6033)
/// or, for Sign and Send, while a session tab is open (6036) or no saved local
/// document is active (6008, 6009); asks for credentials when logged out; logs
/// out. Never throws.
void run_command(CommandRecord* record);

/// What a session does with the credentials it is given.
enum class RememberChoice {
    use_kept,       ///< they are the kept credentials of the logged-in user
    not_remembered, ///< typed for this session only
    remember,       ///< typed with "remember" ticked: log in and keep them
};

/// Prepares the account record for a session and starts it: UTF-8 copies of
/// e-mail and password for the operation, a fresh account record unless logged
/// in, and, for RememberChoice::remember, the logged-in state with the kept
/// credentials and the Logout form.
void open_session(std::u16string_view email, std::u16string_view password, RememberChoice remember,
                  const std::u16string& document_path, CommandRecord* record);

/// Opens the session tab for the prepared account record with `view` in it and
/// starts the session's job: the tab "[online] " + file name, the view showing
/// the local waiting page, `upload_in_progress`. When the host opens no tab the
/// busy mark is cleared again and the view is dropped.
void open_session_tab(std::unique_ptr<session::main_view> view, const std::u16string& document_path,
                      CommandRecord* record);

/// What a successful Login command does with the e-mail and password its dialog
/// proved: logged in, Logout form (ribbon form when `ribbon`), kept credentials
/// in the account record (made if there is none, else overwritten).
void complete_login_command(std::u16string_view email, std::u16string_view password,
                            FormStyle style);

/// Logout: logged out, message 6010, Login form again. The kept values stay in
/// the account record; they are not used while logged out.
void logout(FormStyle style);

} // namespace host
