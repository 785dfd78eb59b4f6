// What the Login and NewAccount exchanges need of the connection-check dialog
// that a login or sign-up may show while they run: a window to post
// QUARVEL_CONNECTION_ESTABLISHED / QUARVEL_CONNECTION_TIME_OUT to, and a way to
// release it on the failure paths that release it. Implemented by the dialog.
#pragma once

#include "platform/messages.h"

namespace service {

class ConnectionCheck {
  public:
    virtual ~ConnectionCheck() = default;
    /// The dialog's window; messages posted to it after it died are dropped.
    virtual platform::WindowHandle window() const = 0;
    /// Destroys the dialog. Safe from any thread: the destruction itself happens
    /// on the UI thread. Calling it more than once has no further effect.
    virtual void release() = 0;
};

} // namespace service
