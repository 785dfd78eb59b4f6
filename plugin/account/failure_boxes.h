// What the account dialogs show when their exchange failed: the one place a
// login's or a sign-up's failure becomes its box.
#pragma once

#include "platform/messages.h"
#include "service/failure.h"

namespace account {

/// The box for a login check that failed, owned by `owner`: the invalid
/// credentials question, the Internet-connection text, or the service's reason.
void show_login_failure(const service::Failure& failure, platform::WindowHandle owner);

/// The box for a sign-up that failed, owned by `owner`. True when the sign-up
/// dialog ends with it (the service has said no for good, or there is no
/// connection); false when the user may correct the input and try again.
bool show_sign_up_failure(const service::Failure& failure, platform::WindowHandle owner);

} // namespace account
