// The command handler: every UI element of the plug-in ends up here.
#pragma once

#include "host/command_record.h"

#include <string>
#include <string_view>

namespace host {

/// Runs the element's command (UI thread): refuses while an upload runs (6033)
/// or, for Sign and Send, while a session tab is open (6036) or no saved local
/// document is active (6008, 6009); asks for credentials when logged out; logs
/// out. Never throws.
void run_command(CommandRecord* record);

/// Prepares the account record for a session and starts it: UTF-8 copies of
/// e-mail and password for the operation, a fresh account record unless logged
/// in, and, when `remember` > 0, the logged-in state with the kept credentials
/// and the Logout form. `remember` is -1 when the kept credentials are used.
void open_session(std::u16string_view email, std::u16string_view password, int remember,
                  const std::u16string& document_path, CommandRecord* record);

/// Opens the session tab for the prepared account record and starts the worker:
/// the tab "[online] " + file name, its session view (made by open_session)
/// showing the local waiting page, a fresh worker record, `upload_in_progress`.
/// When the host opens no tab or no thread can be started, both busy marks are
/// cleared again and the view is dropped.
void open_session_tab(const std::u16string& document_path, CommandRecord* record);

/// What a successful Login command does with the e-mail and password its dialog
/// proved: logged in, Logout form (ribbon form when `ribbon`), kept credentials
/// in the account record (made if there is none, else overwritten).
void complete_login_command(std::u16string_view email, std::u16string_view password, bool ribbon);

/// Logout: logged out, message 6010, Login form again. The kept values stay in
/// the account record; they are not used while logged out.
void logout(bool ribbon);

} // namespace host
