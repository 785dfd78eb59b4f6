/*
 * Runs an exchange on a worker while the UI thread waits in a nested loop, with a small dialog
 * that is up from the start or only once the answer is late. The worker reaches the dialog only
 * through a handle-based check object, and the dialog closes on either of two registered messages.
 * The job's reply lands in a shared slot that the waiting loop polls, so the calling function
 * returns the result itself.
 */
#include "session/net_progress_bar.h"

#include "platform/backend.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"
#include "session/registered_messages.h"

#include <atomic>

namespace session {
namespace {

class WindowConnectionCheck final : public service::ConnectionCheck {
  public:
    explicit WindowConnectionCheck(platform::WindowHandle window) : m_window(window) {}

    platform::WindowHandle window() const override { return m_window; }

    // The atomic exchange lets the first caller through and turns later ones away, so repeated or
    // concurrent releases request one destruction.
    void release() override {
        if (m_released.exchange(true))
            return;
        // Looked up by handle when it runs: the dialog may be gone by then.
        const platform::WindowHandle window = m_window;
        const auto destroy = [window] {
            if (platform::Window* w = platform::Window::from_handle(window))
                w->destroy_window();
        };
        if (platform::is_ui_thread())
            destroy();
        else
            platform::post_task(window, destroy);
    }

  private:
    const platform::WindowHandle m_window;
    std::atomic<bool> m_released{false};
};

// Held as a plain millisecond count so that it can be atomic; the two accessors below convert it.
std::atomic<std::chrono::milliseconds::rep> g_late_check_ms{300};

} // namespace

std::chrono::milliseconds late_connection_check_delay() {
    return std::chrono::milliseconds(g_late_check_ms.load());
}

void set_late_connection_check_delay(std::chrono::milliseconds delay) {
    g_late_check_ms = delay.count();
}

NetProgressBar::NetProgressBar() : platform::Dialog(resources::connection_check_template()) {}

bool NetProgressBar::on_init_dialog() {
    platform::Dialog::on_init_dialog();
    resources::localise_dialog(handle(), resources::dlg_connection_check);
    return true;
}

bool NetProgressBar::on_message(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam) {
    const RegisteredMessages& ids = registered_messages();
    if (message == ids.quarvel_connection_established ||
        message == ids.quarvel_connection_time_out) {
        end_dialog(0);
        return true;
    }
    return platform::Dialog::on_message(message, wparam, lparam);
}

std::shared_ptr<service::ConnectionCheck> NetProgressBar::connection_check() const {
    return std::make_shared<WindowConnectionCheck>(handle());
}

// With the default delay, an answer after 120 ms shows no dialog, while one after 900 ms shows it
// from about 300 ms until the answer.
std::optional<JobResult<Done>>
run_with_connection_check(const char* name, platform::WindowHandle owner, bool check_now,
                          std::function<void(service::ConnectionCheck* check)> exchange) {
    std::unique_ptr<NetProgressBar> dialog;
    std::shared_ptr<service::ConnectionCheck> check;
    if (check_now) {
        dialog = std::make_unique<NetProgressBar>();
        dialog->create_modeless(owner, true);
        check = dialog->connection_check();
    }
    // Written and read on the UI thread only: the reply runs there.
    auto outcome = std::make_shared<std::optional<JobResult<Done>>>();
    // The job shares ownership of the check and the outcome slot, so neither dangles if this
    // function returns before the job ends.
    start_job<Done>(
        name, owner,
        [exchange = std::move(exchange), check](const JobControl&) {
            exchange(check.get());
            return Done{};
        },
        [outcome](JobResult<Done> result) { *outcome = std::move(result); });
    const auto answered = [&] { return outcome->has_value(); };
    if (!dialog) {
        // This first wait also stops when the owner window goes, and the test after it then keeps
        // a dialog from being created on a dead owner.
        platform::backend().run_until([&] { return answered() || !platform::is_window(owner); },
                                      late_connection_check_delay());
        if (!answered() && platform::is_window(owner)) {
            dialog = std::make_unique<NetProgressBar>();
            dialog->create_modeless(owner, true);
        }
    }
    const bool done = wait_on_ui_thread(owner, answered);
    // A dialog shown late knows of no exchange: it ends here, as the exchange's
    // message ends one shown from the start. The unique_ptr frees what is left.
    if (dialog && !check && platform::is_window(dialog->handle()) && !dialog->result())
        dialog->end_dialog(0);
    // Without an answer the slot may be empty, so the caller gets nullopt rather than a result.
    if (!done)
        return std::nullopt;
    return std::move(*outcome);
}

} // namespace session
