#include "session/net_progress_bar.h"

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

} // namespace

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

} // namespace session
