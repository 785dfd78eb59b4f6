// Proving a user's credentials from a login dialog.
#pragma once

#include "platform/messages.h"

namespace session {

/// Checks e-mail and password (UTF-8) with the service's Login and answers true
/// when they were accepted; throws what `service::call_login` throws (the two
/// plain failure texts, or QuarvelException). UI thread.
///
/// The exchange always runs on a worker while this thread keeps handling its
/// events (`run_exchange_on_worker`, bound to `parent`): the caller must ignore
/// its own input until this returns. When no Login or NewAccount has started
/// since the module was loaded, or the last exchange lost the connection, the
/// connection-check dialog is shown (owned by `parent`) meanwhile; it ends itself
/// on the exchange's message and is destroyed before this returns or throws.
/// Answers false only when `parent` died before the exchange ended.
bool check_login(const char* email, const char* password, platform::WindowHandle parent);

} // namespace session
