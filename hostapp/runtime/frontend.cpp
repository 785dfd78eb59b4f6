// The Frontend's defaults: the headless behaviour, where nothing is shown and
// every modal part answers at once.
#include "runtime/frontend.h"

namespace qvhost {

int Frontend::run_message_box(const MessageBoxInfo&) {
    return 1;
}
QvMenuItem* Frontend::run_popup_menu(QvMenu&, int, int) {
    return nullptr;
}
void* Frontend::create_tab_page(Tab&, bool) {
    return nullptr;
}
void Frontend::destroy_tab_page(Tab&) {}
void Frontend::show_tab(Tab&) {}
bool Frontend::run_on_ui_thread(const std::function<void()>&) {
    return false;
}
bool Frontend::run_event_loop_once(int) {
    return false;
}
bool Frontend::wake_ui_thread(std::function<void()>) {
    return false;
}

} // namespace qvhost
