/*
 * Answers the runtime's calls for message boxes, popup menus and event-loop turns without showing
 * anything, and records what happened so that a caller can read it back. Answers and menu choices
 * are set beforehand under the frontend's mutex; a press then goes through the runtime, which
 * calls back into the frontend to use them up. Because those callbacks take the same non-recursive
 * mutex, it is never held while the runtime, a provider or a queued task runs. Events travel
 * separately, through a sink into a list with its own mutex.
 */
#include "runtime/headless_host.h"

#include <glib.h>

namespace qvhost {

int HeadlessFrontend::run_message_box(const MessageBoxInfo& box) {
    // The answer starts as 1 and stays so when the queue is empty and no provider is set.
    RecordedMessageBox rec{box.type, box.text, box.caption, box.owner, 1};
    bool from_queue = false;
    {
        std::lock_guard lock(mutex);
        if (!answers.empty()) {
            rec.answer = answers.front();
            answers.pop_front();
            from_queue = true;
        }
    }
    // Called unlocked, since the provider may block or use the frontend itself.
    if (!from_queue && answer_provider)
        rec.answer = answer_provider(box);
    std::lock_guard lock(mutex);
    // A box is recorded only once answered, so one raised inside the provider comes earlier in the
    // list.
    boxes.push_back(rec);
    return rec.answer;
}

QvMenuItem* HeadlessFrontend::run_popup_menu(QvMenu& menu, int, int) {
    std::string choice;
    bool set = false;
    {
        std::lock_guard lock(mutex);
        choice = menu_choice;
        set = menu_choice_set;
        // A choice serves one popup; the next one falls back to the provider.
        menu_choice_set = false;
        menu_choice.clear();
    }
    if (!set)
        return menu_provider ? menu_provider(menu) : nullptr;
    return find_menu_item(menu, choice);
}

bool HeadlessFrontend::run_on_ui_thread(const std::function<void()>&) {
    // There is no loop to hand the task to: a worker's box is answered where it is.
    return false;
}

namespace {

gboolean wait_over(gpointer over) {
    *static_cast<bool*>(over) = true;
    return G_SOURCE_REMOVE;
}

gboolean run_woken_tasks(gpointer frontend) {
    static_cast<HeadlessFrontend*>(frontend)->run_woken_tasks();
    return G_SOURCE_REMOVE;
}

} // namespace

bool HeadlessFrontend::run_event_loop_once(int wait_ms) {
    if (!lends_event_loop)
        return false;
    // A negative wait only asks whether the loop is lent; nothing is dispatched.
    if (wait_ms < 0)
        return true;
    // One dispatch, or the end of the wait when nothing comes.
    bool over = false;
    // The timer bounds the blocking iteration below: with 50, an idle loop returns after about 50
    // ms.
    const guint timer = g_timeout_add(static_cast<guint>(wait_ms), &wait_over, &over);
    g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has already removed itself. One still pending must go, because it points
    // at a local variable.
    if (!over)
        g_source_remove(timer);
    return true;
}

bool HeadlessFrontend::wake_ui_thread(std::function<void()> task) {
    if (!lends_event_loop)
        return false;
    // The tasks wait under the frontend's own lock, so what the calling thread
    // wrote before is seen by the UI thread that runs them.
    {
        std::lock_guard lock(mutex);
        woken_tasks.push_back(std::move(task));
    }
    // Queued after the push, so the callback finds its task.
    g_idle_add(&qvhost::run_woken_tasks, this);
    return true;
}

void HeadlessFrontend::run_woken_tasks() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex);
        // One run takes the whole batch: after two quick wakes the first callback may run both
        // tasks and the second finds none. Tasks queued meanwhile wait for their own callback.
        tasks.swap(woken_tasks);
    }
    for (auto& task : tasks)
        task();
}

HeadlessHost::HeadlessHost(HeadlessOptions options) : m_runtime(std::move(options), &m_frontend) {
    m_runtime.set_event_sink([this](const nlohmann::json& e) {
        std::lock_guard lock(m_events_mutex);
        m_events.push_back(e);
    });
}

HeadlessHost::~HeadlessHost() {
    // Unloading comes first so its events still reach the sink, which is then detached because the
    // event list is destroyed before the runtime.
    m_runtime.unload_plugin();
    m_runtime.set_event_sink(nullptr);
}

bool HeadlessHost::load_plugin(const std::filesystem::path& module, std::string* error) {
    return m_runtime.load_plugin(module, error);
}

bool HeadlessHost::attach_plugin_main(QvPlugInMainFn entry, std::string* error) {
    return m_runtime.attach_plugin_main(entry, error);
}

Document* HeadlessHost::open_document(const std::filesystem::path& path, std::string* error) {
    return m_runtime.open_document(path, error);
}

void HeadlessHost::activate_tab(QvTabId id) {
    m_runtime.tab_activated(m_runtime.find_tab(id));
}

bool HeadlessHost::press_toolbar_button(const std::string& name) {
    QvToolbarButton* b = m_runtime.find_toolbar_button(name);
    return b && m_runtime.press_toolbar_button(*b, 0, 0);
}

bool HeadlessHost::choose_menu_item(const std::string& name_or_title) {
    {
        std::lock_guard lock(m_frontend.mutex);
        m_frontend.menu_choice = name_or_title;
        m_frontend.menu_choice_set = true;
    }
    const bool pressed = press_toolbar_button();
    std::lock_guard lock(m_frontend.mutex);
    // If the press opened no popup, the choice is still armed and would answer a later, unrelated
    // one.
    m_frontend.menu_choice_set = false;
    return pressed;
}

bool HeadlessHost::press_ribbon_item(const std::string& name) {
    QvRibbonElement* e = m_runtime.find_ribbon_element(name);
    return e && m_runtime.execute_ribbon_element(*e);
}

void HeadlessHost::set_message_box_answers(std::vector<int> answers) {
    std::lock_guard lock(m_frontend.mutex);
    // Replaces answers left over from an earlier call instead of adding to them.
    m_frontend.answers.assign(answers.begin(), answers.end());
}

std::vector<RecordedMessageBox> HeadlessHost::message_boxes() {
    std::lock_guard lock(m_frontend.mutex);
    return m_frontend.boxes;
}

void HeadlessHost::clear_message_boxes() {
    std::lock_guard lock(m_frontend.mutex);
    m_frontend.boxes.clear();
}

std::vector<Tab*> HeadlessHost::tabs() const {
    std::vector<Tab*> out;
    // The pointers are borrowed; the runtime keeps ownership of the tabs.
    for (auto& t : m_runtime.tabs())
        out.push_back(t.get());
    return out;
}

std::vector<Tab*> HeadlessHost::open_plugin_tabs() const {
    std::vector<Tab*> out;
    for (auto& t : m_runtime.tabs())
        if (t->open && t->window)
            out.push_back(t.get());
    return out;
}

std::vector<nlohmann::json> HeadlessHost::events() {
    std::lock_guard lock(m_events_mutex);
    return m_events;
}

void HeadlessHost::clear_events() {
    std::lock_guard lock(m_events_mutex);
    m_events.clear();
}

std::vector<nlohmann::json> HeadlessHost::events_named(const std::string& name) {
    std::lock_guard lock(m_events_mutex);
    std::vector<nlohmann::json> out;
    for (auto& e : m_events)
        if (e.value("event", "") == name)
            out.push_back(e);
    return out;
}

} // namespace qvhost
