// What the automation protocol does to the desktop host: presses, menus, boxes,
// screenshots and quitting, carried out on the real GTK widgets.
#pragma once

#include "automation/automation.h"

namespace qvhost {

class DesktopHost;

class DesktopAutomation final : public AutomationBackend {
  public:
    explicit DesktopAutomation(DesktopHost& host) : m_host(host) {}

    bool press_toolbar_button(QvToolbarButton& button) override;
    bool choose_menu_item(const std::string& name_or_title) override;
    bool dismiss_menu() override;
    nlohmann::json open_menu() override;
    bool press_ribbon_item(QvRibbonElement& element) override;
    nlohmann::json open_message_box() override;
    bool answer_message_box(int answer) override;
    bool screenshot(const std::string& path, const std::string& what, std::string* error) override;
    void quit() override;
    bool activate_host_menu(const std::string& item) override;
    nlohmann::json open_file_chooser() override;
    bool answer_file_chooser(const std::string& path) override;
    nlohmann::json windows() override;
    nlohmann::json host_ui() override;
    nlohmann::json seal_bar(QvTabId tab) override;
    nlohmann::json host_items() override;
    bool press_host_key(const std::string& accelerator) override;

  private:
    DesktopHost& m_host;
};

} // namespace qvhost
