// The desktop host: a GTK 3 window with documents in tabs, the classic menu and
// toolbar form or the ribbon form, modal message boxes and the plug-in's tabs.
// One class, one concern a file: main_window.cpp (window, menus, File/Edit/View),
// tabs.cpp, page_view.* (drawing a document), seal_bar.* (the signatures above
// a document's pages), element_bar.cpp (the plug-in's
// buttons, ribbon elements and popup menus), message_boxes.cpp, screenshot.cpp,
// automation_backend.* (what the protocol does to this host).
#pragma once

#include "automation/automation.h"
#include "runtime/host_runtime.h"
#include "runtime/host_texts.h"

#include <functional>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvhost {

struct DesktopOptions {
    RuntimeOptions runtime;
    std::filesystem::path plugin; ///< empty: no plug-in
    std::vector<std::filesystem::path> documents;
    std::string automation_socket;
    bool automation_stdio = false;
    int automation_out_fd = 1; ///< where stdio answers go (stdout moved aside)
};

class PageView;
class SealBar;
class DesktopAutomation;

class DesktopHost : public Frontend {
  public:
    explicit DesktopHost(DesktopOptions options);
    ~DesktopHost() override;

    /// Builds the window, loads the plug-in and the documents, runs the main loop.
    /// Returns the process exit code.
    int run();

    // Frontend
    Toolkit toolkit() const override { return Toolkit::gtk; }
    int run_message_box(const MessageBoxInfo& box) override;
    QvMenuItem* run_popup_menu(QvMenu& menu, int x, int y) override;
    void* create_tab_page(Tab& tab, bool activate) override;
    void destroy_tab_page(Tab& tab) override;
    void show_tab(Tab& tab) override;
    void elements_changed() override;
    void document_changed(Document& doc) override;
    void signatures_checked(Tab& tab) override;
    bool run_on_ui_thread(const std::function<void()>& task) override;

    // What automation (and the window's own controls) do.
    bool press_toolbar_button(QvToolbarButton& button);
    bool choose_menu_item(const std::string& name_or_title);
    bool dismiss_menu();
    nlohmann::json open_menu();
    bool press_ribbon_item(QvRibbonElement& element);
    void when_placed(const std::string& name, std::function<void(GtkWidget*)> act, int tries);
    nlohmann::json open_message_box();
    bool answer_message_box(int answer);
    bool screenshot(const std::string& path, const std::string& what, std::string* error);
    void quit();
    nlohmann::json host_ui();
    nlohmann::json host_items();
    bool press_host_key(const std::string& accelerator);
    bool activate_host_menu(const std::string& item);
    nlohmann::json open_file_chooser();
    bool answer_file_chooser(const std::string& path);
    nlohmann::json windows();
    /// What the tab's seal bar shows (SealBar::state), or null for a tab without one.
    nlohmann::json seal_bar(QvTabId tab);
    void language_changed() override;

    // Called by the GTK signal handlers.
    void on_open_file();
    void on_save();
    void on_edit();
    void on_close_active_tab();
    void on_close_window();
    /// Shows the tab before (step -1) or after (+1) the active one.
    void on_step_tab(int step);
    void on_language(int language);
    void on_switch_page(GtkWidget* page);
    void on_tab_close_clicked(GtkWidget* page);
    void on_page_size(GtkWidget* page, int width, int height);
    void on_toolbar_button_clicked(GtkWidget* widget, QvToolbarButton* button);
    void on_ribbon_button_clicked(GtkWidget* widget, QvRibbonElement* element);
    void on_popup_item(QvMenuItem* item);
    void on_popup_done();
    void rebuild_elements();
    void update_title();

  private:
    struct PopupState;

    void build_window();
    GtkWidget* build_notebook();
    GtkWidget* make_tab_label(Tab& tab, GtkWidget* page);
    Tab* tab_of_page(GtkWidget* page);
    GtkWidget* native_owner(std::uint64_t owner);
    void run_ribbon_dropdown(GtkWidget* anchor, QvRibbonElement& element);
    void relabel();
    void show_error(const std::string& text);
    GtkWidget* close_button_of(GtkWidget* page);
    void make_transient(std::uint64_t plugin_window);

    /// One label of the host's own and the text it shows.
    struct HostLabel {
        const char* key;
        GtkWidget* widget;
        HostText text;
    };

    DesktopOptions m_options;
    std::unique_ptr<HostRuntime> m_runtime;
    std::unique_ptr<DesktopAutomation> m_automation_backend;
    std::unique_ptr<AutomationServer> m_automation;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_notebook = nullptr;
    GtkWidget* m_plugin_bar = nullptr; ///< where plug-in toolbars or ribbon elements go
    GtkWidget* m_ribbon = nullptr;
    GtkWidget* m_signature_panel = nullptr;
    GtkWidget* m_language_en = nullptr;
    GtkWidget* m_language_de = nullptr;
    bool m_updating_language = false;
    /// A document tab's page: the seal bar above the pages.
    struct DocumentPage {
        std::unique_ptr<SealBar> bar;
        std::unique_ptr<PageView> view;
        ~DocumentPage();
    };
    std::map<GtkWidget*, Tab*> m_pages;
    std::map<GtkWidget*, std::unique_ptr<DocumentPage>> m_views;
    std::map<std::string, GtkWidget*>
        m_button_widgets; ///< toolbar button / ribbon element name -> widget
    /// The window mnemonics the plug-in's toolbar captions added (key, button).
    std::vector<std::pair<guint, GtkWidget*>> m_toolbar_mnemonics;
    GtkWidget* m_pressed_widget = nullptr;
    PopupState* m_popup = nullptr;
    GtkWidget* m_message_box = nullptr;
    MessageBoxInfo m_message_box_info;
    std::string m_message_box_icon;
    unsigned m_rebuild_source = 0;
    bool m_quitting = false;
    unsigned m_quit_watchdog = 0; ///< ends the host when the plug-in holds the loop past a quit
    std::vector<HostLabel> m_labels;
    std::map<std::string, GtkWidget*> m_host_items; ///< File/Edit items by name
    GtkWidget* m_file_chooser = nullptr;
    std::string m_chosen_file;
};

} // namespace qvhost
