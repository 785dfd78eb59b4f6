// The connection-check dialog: "Checking Internet connection..." while a login
// or sign-up talks to DocuSign for the first time, or for the first time after
// the connection was lost. It ends itself when the exchange posts
// QUARVEL_CONNECTION_ESTABLISHED or QUARVEL_CONNECTION_TIME_OUT.
#pragma once

#include "platform/dialog.h"
#include "service/connection_check.h"

#include <memory>

namespace session {

class NetProgressBar : public platform::Dialog {
  public:
    /// A dialog on template 6017; create it with `create_modeless(owner)`.
    NetProgressBar();

    bool on_init_dialog() override;
    /// Ends the dialog (result 0) on either connection message.
    bool on_message(platform::MessageId message, platform::WParam wparam,
                    platform::LParam lparam) override;

    /// What an exchange on a worker is given of this dialog: its window to post
    /// to, and a release that destroys that window on the UI thread. It holds
    /// only the handle, so it may be used from any thread and outlive the dialog
    /// (what it posts or releases then is dropped).
    std::shared_ptr<service::ConnectionCheck> connection_check() const;
};

} // namespace session
