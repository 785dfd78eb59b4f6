// The connection-check dialog: "Checking Internet connection..." while a login
// or sign-up talks to DocuSign for the first time, or for the first time after
// the connection was lost. It ends itself when the exchange posts
// QUARVEL_CONNECTION_ESTABLISHED or QUARVEL_CONNECTION_TIME_OUT.
#pragma once

#include "platform/dialog.h"
#include "service/connection_check.h"

#include <atomic>

namespace session {

class NetProgressBar : public platform::Dialog, public service::ConnectionCheck {
  public:
    /// A dialog on template 6017; create it with `create_modeless(owner)`.
    NetProgressBar();

    bool on_init_dialog() override;
    /// Ends the dialog (result 0) on either connection message.
    bool on_message(platform::MessageId message, platform::WParam wparam,
                    platform::LParam lparam) override;

    /// ConnectionCheck: the window the exchange posts to (thread-safe).
    platform::WindowHandle window() const override { return handle(); }
    /// ConnectionCheck: destroys the dialog's window, now on the UI thread, else
    /// posted there. The object itself belongs to whoever made it.
    void release() override;

  private:
    std::atomic<bool> m_released{false};
};

} // namespace session
