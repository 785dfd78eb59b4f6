// The connection-check dialog: "Checking Internet connection..." while a login
// or sign-up talks to DocuSign for the first time, or for the first time after
// the connection was lost. It ends itself when the exchange posts
// QUARVEL_CONNECTION_ESTABLISHED or QUARVEL_CONNECTION_TIME_OUT.
#pragma once

#include "platform/dialog.h"
#include "service/connection_check.h"
#include "session/job.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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

/// How long an exchange that shows no connection check from the start may go
/// unanswered before the dialog comes up all the same: the user sees within
/// half a second of OK that the plug-in is at work. 300 ms unless set (tests
/// that look at exchanges answered in time set a longer one). Thread-safe.
std::chrono::milliseconds late_connection_check_delay();
void set_late_connection_check_delay(std::chrono::milliseconds delay);

/// Runs a login's or sign-up's exchange as a job bound to `owner` and waits for
/// it on this thread (see `run_job_and_wait`). With `check_now` the
/// connection-check dialog is shown at once and handed to the exchange, which
/// ends it by its messages; without, it is shown only when the answer has not
/// come within `late_connection_check_delay()`, and ended here when it has. The dialog is
/// gone before this returns. UI thread.
std::optional<JobResult<Done>>
run_with_connection_check(const char* name, platform::WindowHandle owner, bool check_now,
                          std::function<void(service::ConnectionCheck* check)> exchange);

} // namespace session
