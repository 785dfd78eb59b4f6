// The runtime itself: its making and ending, the operations it withholds, its
// events, the host language, message boxes, the plug-in's window-system bridge
// and the quit. Plug-in loading, documents, tabs and elements have files of
// their own.
#include "runtime/host_runtime.h"

#include "runtime/host_log.h"
#include "runtime/seal_checker.h"
#include "runtime/text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace qvhost {

namespace {

std::atomic<HostRuntime*>& current_slot() {
    static std::atomic<HostRuntime*> slot{nullptr};
    return slot;
}

} // namespace

std::u16string edition_title(Edition edition) {
    switch (edition) {
    case Edition::reader:
        return u"Quarvel Reader";
    case Edition::tessary:
        return u"Quarvel Tessary";
    }
    // Reached only by a value that is none of the enumerators.
    return u"Quarvel Reader";
}

std::optional<std::pair<int, int>> parse_operation(const std::string& text) {
    int category = 0, selector = 0;
    char tail = 0;
    // The trailing %c catches leftovers: "20/205" converts two values and passes, "20/205x"
    // converts three and "20" only one, so both are refused.
    if (std::sscanf(text.c_str(), "%d/%d%c", &category, &selector, &tail) != 2 || category < 0 ||
        selector < 0)
        return std::nullopt;
    return std::make_pair(category, selector);
}

// The constructing thread becomes the UI thread that is_ui_thread() compares with. m_language
// reads m_options, not the parameter, which has been moved from by then.
HostRuntime::HostRuntime(RuntimeOptions options, Frontend* frontend)
    : m_options(std::move(options)), m_frontend(frontend), m_ui_thread(std::this_thread::get_id()),
      m_language(m_options.language) {
    // The host's own ribbon: the Protect category and its Signature panel, where
    // plug-ins add their signing commands.
    auto category = std::make_unique<QvRibbonCategory>();
    category->name = "Ribbon_Category_Protect";
    category->title = u"Protect";
    auto panel = std::make_unique<QvRibbonPanel>();
    panel->name = "Protect_Panel_Signature";
    panel->title = u"Signature";
    category->panels.push_back(std::move(panel));
    m_ribbon.categories.push_back(std::move(category));
    if (m_options.check_signatures) {
        std::string problems;
        // Problems with the CA files are logged but do not stop the runtime from starting.
        m_trusted_issuers = TrustedIssuers::load(m_options.trusted_ca_files, &problems);
        if (!problems.empty())
            host_log("trusted CAs: %s", problems.c_str());
        // The callback holds a bare this, so the checker must go before the rest of the runtime
        // does; the destructor resets it first.
        m_seal_checker = std::make_unique<SealChecker>(
            m_trusted_issuers, [this](QvTabId tab, const SignatureReport& report) {
                signatures_arrived(tab, report);
            });
    }
    // Published last, so a thread that gets the runtime from current() finds the constructor's
    // work done.
    current_slot().store(this);
}

HostRuntime::~HostRuntime() {
    // No report arrives for a runtime that is going.
    m_seal_checker.reset();
    // Runs while the slot still points here, so code called during the unload can still reach the
    // runtime through current().
    unload_plugin();
    HostRuntime* self = this;
    // Empties the slot only if it still holds this runtime; one constructed later has put itself
    // there and stays.
    current_slot().compare_exchange_strong(self, nullptr);
}

HostRuntime* HostRuntime::current() {
    return current_slot().load();
}

bool HostRuntime::withholds(int category, int selector) const {
    const auto& withheld = m_options.withheld_operations;
    return std::find(withheld.begin(), withheld.end(), std::make_pair(category, selector)) !=
           withheld.end();
}

void HostRuntime::log_missing(int category, int selector) {
    std::lock_guard lock(m_missing_mutex);
    auto key = std::make_pair(category, selector);
    if (std::find(m_missing_logged.begin(), m_missing_logged.end(), key) != m_missing_logged.end())
        return;
    // Remembered under the same lock as the search, so two threads asking for one pair at once log
    // it once.
    m_missing_logged.push_back(key);
    host_log("the plug-in asked for (%d, %d), which this host lacks", category, selector);
}

// ---- events ---------------------------------------------------------------
void HostRuntime::set_event_sink(std::function<void(const nlohmann::json&)> sink) {
    std::lock_guard lock(m_event_mutex);
    m_event_sink = std::move(sink);
}

void HostRuntime::emit(nlohmann::json event) {
    std::function<void(const nlohmann::json&)> sink;
    {
        std::lock_guard lock(m_event_mutex);
        // The sink is copied under the lock and called outside it, so it may itself call emit() or
        // set_event_sink() without a deadlock. A sink replaced meanwhile can still get this one
        // event.
        sink = m_event_sink;
    }
    if (sink)
        sink(event);
}

// ---- language ----------------------------------------------------------------
int HostRuntime::language() const {
    return m_language;
}

void HostRuntime::set_language(int language) {
    if (language != language_english && language != language_german)
        return;
    if (language == m_language)
        return;
    // Set before anything is told, so a listener or plug-in callback that asks language() gets the
    // new value. Unsupported identifiers and the current language have returned above without an
    // event.
    m_language = language;
    emit({{"event", "language_changed"}, {"language", language}});
    if (language_record && language_record->on_language_changed)
        language_record->on_language_changed();
    // Comes after the plug-in's callback, so titles it changed there are part of the comparison.
    refresh_element_states();
    m_frontend->elements_changed();
    m_frontend->language_changed();
}

// ---- message boxes --------------------------------------------------------
int HostRuntime::show_message_box(const MessageBoxInfo& box) {
    int answer = 0;
    auto run = [&] {
        // While the host ends nobody is there to read a box: it is answered at
        // once, as its close box would (OK where OK is all it has).
        if (m_quitting) {
            // A low nibble of 0 is the OK-only box, answered 1 (OK); others get 2 (Cancel). Type
            // 0x10 without own buttons gives 1, type 0x14 gives 2, and a box with its own buttons
            // gives 2 whatever its type.
            answer = box.buttons.empty() && (box.type & 0x0F) == 0 ? 1 : 2;
            return;
        }
        nlohmann::json event{{"event", "message_box"},
                             {"type", box.type},
                             {"text", to_utf8(box.text)},
                             {"caption", to_utf8(box.caption)},
                             {"owner", box.owner}};
        if (!box.buttons.empty()) {
            nlohmann::json buttons = nlohmann::json::array();
            // This answer is the button's own value and hides the outer one, which stays 0 until
            // the frontend returns.
            for (const auto& [answer, label] : box.buttons)
                buttons.push_back({{"answer", answer}, {"label", to_utf8(label)}});
            event["buttons"] = buttons;
        }
        // Sent before the modal call, which blocks, so a listener learns of the box while it is
        // still up.
        emit(std::move(event));
        answer = m_frontend->run_message_box(box);
        emit({{"event", "message_box_closed"}, {"text", to_utf8(box.text)}, {"answer", answer}});
    };
    // A box asked for from a worker thread is shown by the UI thread; the worker
    // waits for the answer as it would for a system message box.
    if (is_ui_thread() || !m_frontend->run_on_ui_thread(run))
        run();
    return answer;
}

// ---- bridge and quit ----------------------------------------------------------
void HostRuntime::set_bridge(const QvPlatformBridge* bridge) {
    std::lock_guard lock(m_bridge_mutex);
    // A null bridge, or one without a command function, removes the current one. The record is
    // copied, so the caller's need not outlive the call.
    if (bridge && bridge->command)
        m_bridge = *bridge;
    else
        m_bridge.reset();
}

bool HostRuntime::has_bridge() const {
    std::lock_guard lock(m_bridge_mutex);
    return m_bridge.has_value();
}

std::optional<nlohmann::json> HostRuntime::bridge_command(const nlohmann::json& command) {
    std::optional<QvPlatformBridge> bridge;
    {
        std::lock_guard lock(m_bridge_mutex);
        // Works on a copy so that the lock is not held while plug-in code runs; a command that
        // leads back to set_bridge() or has_bridge() would otherwise deadlock.
        bridge = m_bridge;
    }
    if (!bridge)
        return std::nullopt;
    const std::string text = command.dump();
    char* answer = bridge->command(text.c_str());
    if (!answer)
        return std::nullopt;
    // The parsed value owns its data, so the plug-in's buffer can be released right after. That
    // happens before the validity check, so a malformed answer is released too.
    auto parsed = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
    if (bridge->release)
        bridge->release(answer);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

void HostRuntime::begin_quit() {
    // Set before the dialogs are closed, so a message box that the closing brings up is answered
    // at once instead of holding up the quit.
    m_quitting = true;
    auto list = bridge_command({{"op", "list_dialogs"}});
    if (!list || !list->value("ok", false))
        return;
    // A missing "dialogs" entry becomes null and the loop runs zero times; a dialog without
    // "window" yields 0, which end_plugin_dialog() ignores.
    for (const auto& d : (*list)["dialogs"])
        end_plugin_dialog(d.value("window", std::uint64_t{0}));
}

void HostRuntime::end_plugin_dialog(std::uint64_t window) {
    if (window)
        bridge_command({{"op", "close_dialog"}, {"window", window}, {"result", 2}});
}

int HostRuntime::pre_translate(void* message) {
    // Both the record and its function are optional; without either the message counts as not
    // handled.
    if (pre_translate_record && pre_translate_record->pre_translate)
        return pre_translate_record->pre_translate(message);
    return 0;
}

} // namespace qvhost
