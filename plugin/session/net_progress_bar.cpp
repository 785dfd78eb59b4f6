#include "session/net_progress_bar.h"

#include "resources/dialog_templates.h"
#include "resources/strings.h"
#include "session/registered_messages.h"

namespace session {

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

void NetProgressBar::release() {
    if (m_released.exchange(true))
        return;
    if (platform::is_ui_thread()) {
        destroy_window();
        return;
    }
    // Looked up by handle when the task runs: the object may be gone by then.
    const platform::WindowHandle self = handle();
    platform::post_task(self, [self] {
        if (platform::Window* window = platform::Window::from_handle(self))
            window->destroy_window();
    });
}

} // namespace session
