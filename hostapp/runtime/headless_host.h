// A host without a window system, for the headless host program and for unit
// tests of the plug-in that run it in-process:
//
//     qvhost::HeadlessHost host;                 // reader edition, classic form
//     host.attach_plugin_main(&PlugInMain);      // or host.load_plugin(path)
//     host.open_document(path);
//     host.set_message_box_answers({1});
//     host.choose_menu_item("SignADocument");    // presses the toolbar button
//     EXPECT_EQ(host.message_boxes().back().text, u"...");
//
// Message boxes are recorded and answered from a queue (OK when it is empty);
// the popup menu answers with the item chosen beforehand. Everything runs on
// the calling thread, which is the host's UI thread.
#pragma once

#include "runtime/host_runtime.h"

#include <deque>
#include <string>
#include <vector>

namespace qvhost {

/// The headless host takes the runtime's options as they are.
using HeadlessOptions = RuntimeOptions;

struct RecordedMessageBox {
    int type = 0;
    std::u16string text;
    std::u16string caption;
    std::uint64_t owner = 0;
    int answer = 0;
};

class HeadlessFrontend : public Frontend {
  public:
    Toolkit toolkit() const override { return Toolkit::headless; }
    int run_message_box(const MessageBoxInfo& box) override;
    QvMenuItem* run_popup_menu(QvMenu& menu, int x, int y) override;
    bool run_on_ui_thread(const std::function<void()>& task) override;
    bool run_event_loop_once(int wait_ms) override;
    bool wake_ui_thread(std::function<void()> task) override;

    /// Set by a program that runs the GLib main loop on the UI thread (the
    /// headless host program): the plug-in may borrow that loop. Unit tests
    /// leave it off and keep their own events moving.
    bool lends_event_loop = false;
    /// Runs the tasks `wake_ui_thread` queued. UI thread.
    void run_woken_tasks();

    /// Called when a message box comes up and no queued answer is left; returns
    /// the answer. The headless program waits on its automation here.
    std::function<int(const MessageBoxInfo&)> answer_provider;
    /// Called when the popup menu comes up and no item was chosen beforehand.
    std::function<QvMenuItem*(QvMenu&)> menu_provider;

    std::mutex mutex;
    std::deque<int> answers;
    std::vector<RecordedMessageBox> boxes;
    std::deque<std::function<void()>> woken_tasks;
    std::string menu_choice; ///< name or title of the item the next popup returns
    bool menu_choice_set = false;
};

class HeadlessHost {
  public:
    explicit HeadlessHost(HeadlessOptions options = {});
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    HostRuntime& runtime() { return m_runtime; }

    bool load_plugin(const std::filesystem::path& module, std::string* error = nullptr);
    bool attach_plugin_main(QvPlugInMainFn entry, std::string* error = nullptr);
    void unload_plugin() { m_runtime.unload_plugin(); }

    /// Opens a PDF (it becomes the active document); null on failure.
    Document* open_document(const std::filesystem::path& path, std::string* error = nullptr);
    bool edit_active_document() { return m_runtime.edit_active_document(); }
    bool save_active_document() { return m_runtime.save_active_document(nullptr); }
    void set_language(int language) { m_runtime.set_language(language); }
    void activate_tab(QvTabId id);

    /// Presses the first toolbar button (or the one named); false when there is none.
    bool press_toolbar_button(const std::string& name = {});
    /// Presses the toolbar button and picks the popup menu item by name or title.
    bool choose_menu_item(const std::string& name_or_title);
    /// Runs a ribbon element or sub-item by name; false when absent or disabled.
    bool press_ribbon_item(const std::string& name);

    /// Answers for the next message boxes, in order; OK (1) once they run out.
    void set_message_box_answers(std::vector<int> answers);
    void set_message_box_answer(int answer) { set_message_box_answers({answer}); }
    std::vector<RecordedMessageBox> message_boxes();
    void clear_message_boxes();

    /// Tabs (title, open or closed), oldest first.
    std::vector<Tab*> tabs() const;
    std::vector<Tab*> open_plugin_tabs() const;
    bool close_tab(QvTabId id) { return m_runtime.close_tab(id); }

    /// Every event so far, oldest first.
    std::vector<nlohmann::json> events();
    void clear_events();
    /// Events with this "event" name.
    std::vector<nlohmann::json> events_named(const std::string& name);

    HeadlessFrontend& frontend() { return m_frontend; }

  private:
    HeadlessFrontend m_frontend;
    HostRuntime m_runtime;
    std::mutex m_events_mutex;
    std::vector<nlohmann::json> m_events;
};

} // namespace qvhost
