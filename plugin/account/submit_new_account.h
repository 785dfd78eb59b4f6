// Signing a new member up from the sign-up dialog.
#pragma once

#include "platform/messages.h"

#include <span>
#include <string_view>

namespace account {

/// Creates a DocuSign account with `service::call_new_account`, taking the texts
/// as the user typed them, and answers true on success. Otherwise throws what
/// that throws: a plain text (for a refused sign-up, `message`, into which the
/// refusal's text was copied, bounded and zero-terminated; other plain texts are
/// copied there too) or QuarvelException. UI thread.
///
/// The exchange runs on a worker while this thread keeps handling its events
/// (bound to `owner`, which must ignore its own input until this returns). When
/// the connection has not been proven yet (no Login or NewAccount since loading,
/// or a lost connection), the connection-check dialog is shown, owned by
/// `owner`, and destroyed before this returns or throws. Answers false only when
/// `owner` died before the exchange ended.
bool submit_new_account(std::u16string_view email, std::u16string_view name,
                        std::u16string_view password, std::span<char> message,
                        platform::WindowHandle owner);

} // namespace account
