// Proving a user's credentials from a login dialog.
#pragma once

#include "platform/messages.h"

namespace session {

/// Checks e-mail and password (UTF-8) with the service's Login and answers true
/// when they were accepted; throws what `service::call_login` throws (the two
/// plain failure texts, or QuarvelException). UI thread.
///
/// When no Login or NewAccount has started since the module was loaded, or the
/// last exchange lost the connection, the connection-check dialog is shown
/// (owned by `parent`) while the exchange runs: the exchange then runs on a
/// worker thread and this thread keeps handling its events until it ended. The
/// dialog ends itself on the exchange's message and is destroyed before this
/// returns or throws. Otherwise the exchange runs here, without a dialog.
bool check_login(const char* email, const char* password, platform::WindowHandle parent);

} // namespace session
