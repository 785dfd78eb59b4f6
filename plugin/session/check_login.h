// Proving a user's credentials from a login dialog.
#pragma once

#include "platform/messages.h"
#include "session/job.h"

#include <optional>

namespace session {

/// Checks e-mail and password (UTF-8) with the service's Login as a job bound to
/// `parent`, and waits for it on this thread while the thread keeps handling its
/// events: the caller must ignore its own input until this returns. The result
/// is ok when the credentials were accepted, else the failure (invalid
/// credentials, a lost connection, a refusal with its reason). Empty only when
/// `parent` died before the exchange ended. UI thread.
///
/// When no Login or NewAccount has started since the module was loaded, or the
/// last exchange lost the connection, the connection-check dialog is shown
/// (owned by `parent`) meanwhile; it ends itself on the exchange's message and
/// is destroyed before this returns.
std::optional<JobResult<Done>> check_login(const char* email, const char* password,
                                           platform::WindowHandle parent);

} // namespace session
