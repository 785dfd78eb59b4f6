// A headless host with the plug-in attached in-process, and small helpers to
// read its elements.
#pragma once
#include "host/command_record.h"
#include "host/lifecycle.h"
#include "platform/messages.h"
#include "runtime/headless_host.h"
#include "runtime/objects.h"
#include "session/session_state.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace qvtest {

inline std::filesystem::path scratch_dir() {
    auto dir = std::filesystem::temp_directory_path() / ("qv-spine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

/// A copy of one of the module's one-page PDFs under `name` in a scratch folder.
inline std::filesystem::path sample_pdf(const std::string& name) {
    auto target = scratch_dir() / name;
    std::filesystem::copy_file(std::filesystem::path(QV_BIN_DIR) / "quarvel_docusign.res" /
                                   "icons" / "16002.pdf",
                               target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

class PluginHost {
  public:
    explicit PluginHost(qvhost::UiForm form = qvhost::UiForm::classic,
                        int language = qvhost::language_english,
                        qvhost::Edition edition = qvhost::Edition::reader,
                        std::vector<std::pair<int, int>> withheld_operations = {}) {
        qvhost::HeadlessOptions options;
        options.ui_form = form;
        options.language = language;
        options.edition = edition;
        options.withheld_operations = std::move(withheld_operations);
        m_host = std::make_unique<qvhost::HeadlessHost>(options);
        std::string error;
        EXPECT_TRUE(m_host->attach_plugin_main(&PlugInMain, &error)) << error;
    }
    ~PluginHost() {
        // Whatever a test posted for later runs before the plug-in goes.
        platform::drain_posted_messages();
        m_host.reset();
    }

    qvhost::HeadlessHost& host() { return *m_host; }
    qvhost::HostRuntime& runtime() { return m_host->runtime(); }

    QvToolbarButton* button() { return runtime().find_toolbar_button("docuSignButton"); }

    /// The drop-down menu's items, in menu order.
    std::vector<QvMenuItem*> menu_items() {
        QvToolbarButton* b = button();
        if (!b || !b->record)
            return {};
        auto* record = static_cast<host::CommandRecord*>(b->record);
        return record->popup_menu ? record->popup_menu->items : std::vector<QvMenuItem*>{};
    }

    std::vector<std::string> menu_names() {
        std::vector<std::string> names;
        for (auto* item : menu_items())
            names.push_back(item->name);
        return names;
    }

    QvMenuItem* menu_item(const std::string& name) {
        for (auto* item : menu_items())
            if (item->name == name)
                return item;
        return nullptr;
    }

    std::vector<qvhost::RecordedMessageBox> boxes() { return m_host->message_boxes(); }

  private:
    std::unique_ptr<qvhost::HeadlessHost> m_host;
};

inline const host::CommandRecord* record_of(const QvMenuItem* item) {
    return item ? static_cast<const host::CommandRecord*>(item->record) : nullptr;
}
inline const host::CommandRecord* record_of(const QvRibbonElement* element) {
    return element ? static_cast<const host::CommandRecord*>(element->record) : nullptr;
}

/// Runs `fn` on a thread of its own and waits for it, for tests that call an
/// exchange directly: the UI thread refuses exchanges. Returns what `fn`
/// returns and throws what it throws.
template <typename Fn> auto off_ui_thread(Fn&& fn) -> decltype(fn()) {
    using Result = decltype(fn());
    std::exception_ptr thrown;
    if constexpr (std::is_void_v<Result>) {
        std::thread([&] {
            try {
                fn();
            } catch (...) {
                thrown = std::current_exception();
            }
        }).join();
        if (thrown)
            std::rethrow_exception(thrown);
    } else {
        std::optional<Result> result;
        std::thread([&] {
            try {
                result.emplace(fn());
            } catch (...) {
                thrown = std::current_exception();
            }
        }).join();
        if (thrown)
            std::rethrow_exception(thrown);
        return std::move(*result);
    }
}

/// Waits (pumping the UI queue) until `done`, failing the test at the deadline.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    return platform::pump_until(done, deadline);
}

} // namespace qvtest

#include "platform/dialog.h"
#include "resources/strings.h"

#include <functional>

namespace qvtest {

/// Posts a task that acts on the first live dialog made from template `id`
/// once it is up (the task runs inside the dialog's modal loop). Records in
/// `found` whether the dialog was there.
inline void on_dialog(int template_id, std::function<void(platform::Dialog&)> action,
                      bool* found = nullptr) {
    platform::post_unbound_task([template_id, action = std::move(action), found] {
        for (platform::Dialog* d : platform::Dialog::live_dialogs()) {
            if (d->template_id() == template_id && d->is_visible()) {
                if (found)
                    *found = true;
                action(*d);
                return;
            }
        }
    });
}

} // namespace qvtest
