/*
 * Forwards each backend call to the DesktopHost held by reference and returns its result
 * unchanged, so the adapter keeps no state of its own about open menus or boxes.
 */
#include "desktop/automation_backend.h"

#include "desktop/desktop_host.h"

namespace qvhost {

bool DesktopAutomation::press_toolbar_button(QvToolbarButton& button) {
    return m_host.press_toolbar_button(button);
}

bool DesktopAutomation::choose_menu_item(const std::string& name_or_title) {
    return m_host.choose_menu_item(name_or_title);
}

bool DesktopAutomation::dismiss_menu() {
    return m_host.dismiss_menu();
}

nlohmann::json DesktopAutomation::open_menu() {
    return m_host.open_menu();
}

bool DesktopAutomation::press_ribbon_item(QvRibbonElement& element) {
    return m_host.press_ribbon_item(element);
}

nlohmann::json DesktopAutomation::open_message_box() {
    return m_host.open_message_box();
}

bool DesktopAutomation::answer_message_box(int answer) {
    return m_host.answer_message_box(answer);
}

bool DesktopAutomation::screenshot(const std::string& path, const std::string& what,
                                   std::string* error) {
    return m_host.screenshot(path, what, error);
}

// Returns before the main loop has ended: the host closes an open menu, answers an open message
// box with 2, then asks GTK to quit. Repeated calls do nothing. If the loop is still held after
// 1500 ms, the process exits with code 0 without unloading the plug-in.
void DesktopAutomation::quit() {
    m_host.quit();
}

// This override and those below replace base defaults of false or null, so removing one still
// compiles but reports the feature as absent.
bool DesktopAutomation::activate_host_menu(const std::string& item) {
    return m_host.activate_host_menu(item);
}

nlohmann::json DesktopAutomation::open_file_chooser() {
    return m_host.open_file_chooser();
}

bool DesktopAutomation::answer_file_chooser(const std::string& path) {
    return m_host.answer_file_chooser(path);
}

// Hidden and popup-type windows are skipped; with nothing left the result is an empty array, not
// null.
nlohmann::json DesktopAutomation::windows() {
    return m_host.windows();
}

nlohmann::json DesktopAutomation::host_ui() {
    return m_host.host_ui();
}

nlohmann::json DesktopAutomation::seal_bar(QvTabId tab) {
    return m_host.seal_bar(tab);
}

nlohmann::json DesktopAutomation::host_items() {
    return m_host.host_items();
}

bool DesktopAutomation::press_host_key(const std::string& accelerator) {
    return m_host.press_host_key(accelerator);
}

} // namespace qvhost
