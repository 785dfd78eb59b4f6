// Signing a new member up from the sign-up dialog.
#pragma once

#include "platform/messages.h"
#include "session/job.h"

#include <optional>
#include <string_view>

namespace account {

/// Creates a DocuSign account with `service::call_new_account` as a job bound to
/// `owner`, taking the texts as the user typed them, and waits for it on this
/// thread while the thread keeps handling its events (`owner` must ignore its
/// own input until this returns). The result is ok when the account was made;
/// a refused sign-up is the failure `declined` with the service's message as
/// its reason; other failures as for every exchange. Empty only when `owner`
/// died before the exchange ended. UI thread.
///
/// When the connection has not been proven yet (no Login or NewAccount since
/// loading, or a lost connection), the connection-check dialog is shown, owned
/// by `owner`, and destroyed before this returns.
std::optional<session::JobResult<session::Done>> submit_new_account(std::u16string_view email,
                                                                    std::u16string_view name,
                                                                    std::u16string_view password,
                                                                    platform::WindowHandle owner);

} // namespace account
