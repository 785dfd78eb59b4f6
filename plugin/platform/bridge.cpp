/*
 * Drives the plug-in's live windows from JSON commands and reports what happens in them as JSON
 * events. `bridge_command` parses a command, moves to the UI thread, and `execute` finds its
 * handler in one of two tables: one for ops that locate their own window, one for ops on a live
 * dialog. Answers carry `ok`, with `error` on failure. In the other direction the `report_*`
 * functions build an event and `emit` passes it to the single sink set by `set_event_sink`;
 * without a sink, events are dropped. The sink is the shared state here and is guarded by a mutex.
 */
#include "platform/bridge.h"

#include "platform/backend.h"
#include "platform/boundary.h"
#include "platform/dialog.h"
#include "platform/events_internal.h"
#include "platform/html_view.h"
#include "platform/list_view.h"
#include "platform/messages.h"
#include "platform/utf8.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace platform {
namespace {

using nlohmann::json;

// The mutex guards the pointer, not the call. The function is held by a shared_ptr so that a
// reporter can keep its own reference and call it after the lock is released, even if the sink is
// replaced meanwhile.
struct SinkState {
    std::mutex mutex;
    std::shared_ptr<std::function<void(const std::string&)>> sink;
};

// The object is never deleted, so its mutex is still usable by an event reported while static
// objects are being destroyed at exit.
SinkState& sink_state() {
    static auto* instance = new SinkState; // lives as long as the process
    return *instance;
}

// These names are part of the JSON that clients read, so renaming one changes the protocol. The
// switch has no default, which lets a compiler warn about a new kind without a name; until it has
// one, it is reported as "unknown".
const char* kind_name(ControlKind kind) {
    switch (kind) {
    case ControlKind::push_button:
        return "push_button";
    case ControlKind::default_push_button:
        return "default_push_button";
    case ControlKind::edit:
        return "edit";
    case ControlKind::label:
        return "label";
    case ControlKind::auto_checkbox:
        return "auto_checkbox";
    case ControlKind::link:
        return "link";
    case ControlKind::group_box:
        return "group_box";
    }
    return "unknown";
}

json rect_json(const Rect& r) {
    return json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// Texts may hold anything the user typed; the JSON library insists on valid UTF-8,
// which to_utf8 always gives.
// What a password edit shows the bridge: whether it is filled, never what it
// holds (the host's automation and its logs read every answer and event).
constexpr const char* kMaskedPassword = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The password style counts only on an edit control. The mask has eight bullets whatever the real
// length, so a password of 3 characters and one of 20 look the same, and just an empty one differs
// by giving an empty text.
json control_json(const Dialog& d, const ControlState& c) {
    const bool password = c.templ.kind == ControlKind::edit && (c.templ.style & style_password);
    json j{{"id", c.templ.id},
           {"kind", kind_name(c.templ.kind)},
           {"text", password ? (c.text.empty() ? "" : kMaskedPassword) : to_utf8(c.text)},
           {"enabled", c.enabled},
           {"visible", c.visible},
           {"checked", c.checked},
           {"focused", d.focused_control() == c.templ.id},
           {"bold", c.bold},
           {"rect", rect_json(c.rect)}};
    if (c.templ.kind == ControlKind::link)
        j["url"] = c.url;
    // The key is left out when the control is not drawn or the back-end draws nothing, so a reader
    // must treat `drawn` as optional and `rect` as the model's rectangle.
    if (const auto drawn = d.drawn_control_rect(c.templ.id))
        j["drawn"] = rect_json(*drawn);
    // Present for password edits only; it tells the reader that `text` is a mask and cannot be
    // compared with what was typed or set.
    if (password)
        j["password"] = true;
    return j;
}

// Serves both the `list_dialogs` answer and the `dialog_shown` event, so a field added here
// appears in both.
json dialog_json(const Dialog& d) {
    json controls = json::array();
    for (const auto& c : d.controls())
        controls.push_back(control_json(d, c));
    return json{{"window", d.handle()},
                {"template", d.template_id()},
                {"caption", to_utf8(d.caption())},
                {"visible", d.is_visible()},
                {"modal", d.is_modal()},
                {"focused", d.focused_control()},
                {"rect", rect_json(d.client_rect())},
                {"controls", std::move(controls)}};
}

// Writes compact, single-line JSON and leaves non-ASCII characters as UTF-8. The replace handler
// matters for strings that did not come through `to_utf8`, such as a script dialog's message: an
// invalid byte becomes a replacement character, where the default handler would throw into the
// window that is reporting.
void emit(const json& event) {
    report_event(event.dump(-1, ' ', false, json::error_handler_t::replace));
}

json failure(const std::string& why) {
    return json{{"ok", false}, {"error", why}};
}
json success() {
    return json{{"ok", true}};
}

// Compares the handle with the dialogs alive now and never turns it into a pointer, so a stale
// handle gives null. A missing `window` counts as 0. A `window` of the wrong JSON type throws, and
// `bridge_command` turns that into a failure answer.
Dialog* find_dialog(const json& cmd) {
    const auto handle = cmd.value("window", WindowHandle{0});
    for (Dialog* d : Dialog::live_dialogs())
        if (d->handle() == handle)
            return d;
    return nullptr;
}

// Same lookup as `find_dialog`, over the live HTML views; null when none has the handle.
HtmlView* find_html_view(const json& cmd) {
    const auto handle = cmd.value("window", WindowHandle{0});
    for (HtmlView* v : HtmlView::live_views())
        if (v->handle() == handle)
            return v;
    return nullptr;
}

// The commands, one small function each, in two tables: those that find their
// own window (or need none), and those for a live dialog (`window`).

json list_dialogs(const json&) {
    json list = json::array();
    for (Dialog* d : Dialog::live_dialogs())
        list.push_back(dialog_json(*d));
    return json{{"ok", true}, {"dialogs", std::move(list)}};
}

json list_html_views(const json&) {
    json list = json::array();
    for (HtmlView* v : HtmlView::live_views()) {
        View* parent = v->parent_view();
        // The host window is asked for only while the parent's handle still names a window;
        // otherwise `host_window` is 0. Native pointers travel as integers because JSON has no
        // pointer type.
        const bool parent_alive = parent && is_window(parent->handle());
        list.push_back(json{{"window", v->handle()},
                            {"host_window", reinterpret_cast<std::uintptr_t>(
                                                parent_alive ? parent->host_window() : nullptr)},
                            {"control", v->control_id()},
                            {"url", to_utf8(v->current_url())}});
    }
    return json{{"ok", true}, {"views", std::move(list)}};
}

json browser_load(const json& cmd) {
    HtmlView* view = find_html_view(cmd);
    if (!view)
        return failure("no such html view");
    // Entries whose target is not a string are skipped without an error. A JSON object is kept
    // sorted by key, so the back-end gets the redirects in the order of their `from` addresses,
    // not in the order they were written.
    std::vector<std::pair<std::string, std::string>> redirects;
    if (auto it = cmd.find("redirects"); it != cmd.end() && it->is_object())
        for (const auto& [from, to] : it->items())
            if (to.is_string())
                redirects.emplace_back(from, to.get<std::string>());
    std::string error;
    // A back-end without a scripted browser refuses here, and its reason becomes the answer's
    // `error`.
    if (!backend().load_scripted(view->handle(), cmd.value("url", std::string()), redirects,
                                 &error))
        return failure(error);
    return success();
}

// Waits in a nested event loop, because the script's result is delivered on this same UI thread
// and blocking it would keep the result from ever arriving. That is also why the answer needs no
// mutex.
json run_script(const json& cmd) {
    HtmlView* view = find_html_view(cmd);
    if (!view)
        return failure("no such html view");
    const auto timeout = std::chrono::milliseconds(cmd.value("timeout_ms", 5000));
    struct Answer {
        bool arrived = false;
        bool ok = false;
        std::string result;
    };
    // Shared: the answer may come after this command gave up waiting.
    auto answer = std::make_shared<Answer>();
    view->run_script(cmd.value("script", std::string()), [answer](bool ok, std::string r) {
        answer->arrived = true;
        answer->ok = ok;
        answer->result = std::move(r);
    });
    // `arrived` is separate from `ok` so that a script that failed differs from one that never
    // answered. A view that dies first never calls back and ends as "timeout". The nested loop can
    // destroy the view, so `view` must not be used from here on.
    if (!backend().run_until([&] { return answer->arrived; }, timeout))
        return failure("timeout");
    if (!answer->ok)
        return failure("script failed: " + answer->result);
    return json{{"ok", true}, {"result", answer->result}};
}

// A window without a native toplevel still answers `ok`, with `native` as 0.
json native_window(const json& cmd) {
    Window* w = Window::from_handle(cmd.value("window", WindowHandle{0}));
    if (!w)
        return failure("no such window");
    return json{{"ok", true}, {"native", reinterpret_cast<std::uintptr_t>(w->native_toplevel())}};
}

// The control is looked up first so that a wrong id is reported to the caller. A missing `text`
// sets the empty string, which clears the control.
json set_text(Dialog& d, const json& cmd) {
    const int id = cmd.value("control", 0);
    if (!d.find_control(id))
        return failure("no such control");
    d.set_control_text(id, to_utf16(cmd.value("text", std::string())));
    return success();
}

// Enters through the `handle_*` operation that a peer uses for user input, so the dialog reacts as
// to a real press. No widget is involved that would swallow a press on a disabled button, hence
// the explicit check.
json press_button(Dialog& d, const json& cmd) {
    const ControlState* c = d.find_control(cmd.value("control", 0));
    if (!c)
        return failure("no such control");
    if (!c->enabled)
        return failure("disabled");
    d.handle_button(c->templ.id);
    return success();
}

// Key names are matched exactly, including case: "Return" and "Enter" are the same key, while
// "return" is unknown.
json press_key(Dialog& d, const json& cmd) {
    static constexpr std::pair<std::string_view, DialogKey> keys[] = {
        {"Return", DialogKey::enter},
        {"Enter", DialogKey::enter},
        {"Escape", DialogKey::escape},
        {"Tab", DialogKey::tab},
    };
    const std::string key = cmd.value("key", std::string());
    for (const auto& [name, dialog_key] : keys) {
        if (name == key) {
            d.handle_key(dialog_key);
            return success();
        }
    }
    return failure("unknown key");
}

// `control` takes precedence over `x` and `y`. A coordinate that is missing becomes -1, which lies
// outside a client area starting at 0.
json click(Dialog& d, const json& cmd) {
    if (cmd.contains("control")) {
        const int id = cmd.value("control", 0);
        if (!d.find_control(id))
            return failure("no such control");
        const Rect r = d.control_rect_in_client(id);
        // Aims at the middle of the control, with integer division: a rectangle at 10,20 of size
        // 75 by 23 is clicked at 10 + 37 = 47 and 20 + 11 = 31.
        d.handle_click(r.x + r.width / 2, r.y + r.height / 2);
    } else {
        d.handle_click(cmd.value("x", -1), cmd.value("y", -1));
    }
    return success();
}

// Sets the caption and many control texts in one command. Both parts are optional, and the answer
// is `ok` even when entries of `texts` were skipped.
json localise(Dialog& d, const json& cmd) {
    if (cmd.contains("caption"))
        d.set_caption(to_utf16(cmd.value("caption", std::string())));
    if (auto it = cmd.find("texts"); it != cmd.end() && it->is_object()) {
        for (const auto& [key, value] : it->items()) {
            // JSON keys are strings, so the control id has to be parsed. `end` still at the start
            // means no number was read, and a character left at `end` means trailing text: "12" is
            // taken, "12a" and "ok" are skipped.
            char* end = nullptr;
            const long id = std::strtol(key.c_str(), &end, 10);
            if (end == key.c_str() || *end != '\0' || !value.is_string())
                continue;
            d.set_control_text(static_cast<int>(id), to_utf16(value.get<std::string>()));
        }
    }
    return success();
}

// With `result` the dialog ends with that value directly; without it the close goes through
// `handle_close`, the path for a close request, where the dialog itself decides what follows.
json close_dialog(Dialog& d, const json& cmd) {
    if (cmd.contains("result"))
        d.end_dialog(cmd.value("result", 2));
    else
        d.handle_close();
    return success();
}

// Same lookup as `find_dialog`, over the live list views; null when none has the handle.
ListView* find_list(const json& cmd) {
    const auto handle = cmd.value("window", WindowHandle{0});
    for (ListView* l : ListView::live_lists())
        if (l->handle() == handle)
            return l;
    return nullptr;
}

json texts_json(const std::vector<std::u16string>& texts) {
    json out = json::array();
    for (const std::u16string& t : texts)
        out.push_back(to_utf8(t));
    return out;
}

// `cells` is one array of texts, while `lines` is an array of such arrays, one for each line the
// row holds. `key` is what `list_select` expects, and an action's `id` is what `list_action`
// expects.
json list_json(ListView& l) {
    json columns = json::array();
    for (const ListColumn& c : l.columns())
        columns.push_back(to_utf8(c.title));
    json rows = json::array();
    for (const ListRow& r : l.rows()) {
        json lines = json::array();
        for (const auto& line : r.lines)
            lines.push_back(texts_json(line));
        rows.push_back(json{{"key", r.key}, {"cells", texts_json(r.cells)}, {"lines", lines}});
    }
    json actions = json::array();
    for (const ListAction& a : l.actions())
        actions.push_back(json{{"id", a.id}, {"text", to_utf8(a.text)}, {"enabled", a.enabled}});
    return json{{"window", l.handle()},         {"columns", columns},       {"rows", rows},
                {"selected", l.selected_key()}, {"focused", l.has_focus()}, {"actions", actions}};
}

// The list commands. Keys and actions reach the list's owner as posted tasks,
// after the answer: the owner may open a modal dialog, whose loop must not hold
// the command up. A list gone by then gets nothing.
json list_command(const std::string& op, const json& cmd) {
    ListView* l = find_list(cmd);
    if (!l)
        return failure("no such list");
    const WindowHandle handle = l->handle();
    // Captures the handle and not the pointer, since the list may be destroyed before the task
    // runs. The task searches the live lists again and does nothing when the handle is gone.
    auto later = [handle](std::function<void(ListView&)> act) {
        post_task(handle, [handle, act = std::move(act)] {
            for (ListView* live : ListView::live_lists())
                if (live->handle() == handle) {
                    // Return straight after the call: the handler may destroy this list or change
                    // the set of live ones, so the loop must not continue.
                    act(*live);
                    return;
                }
        });
    };
    // Selecting is done at once, unlike keys and actions, so the answer can say whether the row
    // exists.
    if (op == "list_select") {
        if (!l->select_key(cmd.value("key", std::string())))
            return failure("no such row");
        return success();
    }
    if (op == "list_key") {
        const std::string key = cmd.value("key", std::string());
        // Left without a value on purpose of the branches below: each one either assigns it or
        // returns before it is used.
        ListKey k;
        if (key == "Return" || key == "Enter")
            k = ListKey::enter;
        else if (key == "Delete")
            k = ListKey::del;
        else if (key == "F5")
            k = ListKey::f5;
        else
            return failure("unknown key");
        later([k](ListView& list) { list.handle_key(k); });
        return success();
    }
    // list_action
    const int id = cmd.value("id", 0);
    // Two flags, so that an unknown id and a disabled action get different errors. The state is
    // the one at the time of the command; the posted task does not look at it again.
    bool enabled = false, known = false;
    for (const ListAction& a : l->actions())
        if (a.id == id) {
            known = true;
            enabled = a.enabled;
        }
    if (!known)
        return failure("no such action");
    if (!enabled)
        return failure("disabled");
    later([id](ListView& list) { list.handle_action(id); });
    return success();
}

json list_lists(const json&) {
    json lists = json::array();
    for (ListView* l : ListView::live_lists())
        lists.push_back(list_json(*l));
    return json{{"ok", true}, {"lists", std::move(lists)}};
}
json list_select(const json& cmd) {
    return list_command("list_select", cmd);
}
json list_key(const json& cmd) {
    return list_command("list_key", cmd);
}
json list_action(const json& cmd) {
    return list_command("list_action", cmd);
}

// A plain function pointer keeps the table a compile-time constant. The function finds its own
// window from `cmd` and must handle its absence.
struct Command {
    std::string_view op;
    json (*run)(const json& cmd);
};
constexpr Command kCommands[] = {
    {"list_dialogs", &list_dialogs},   {"list_html_views", &list_html_views},
    {"browser_load", &browser_load},   {"run_script", &run_script},
    {"native_window", &native_window}, {"list_lists", &list_lists},
    {"list_select", &list_select},     {"list_key", &list_key},
    {"list_action", &list_action},
};

// The dialog is looked up by `execute` before the call, so these functions get a live one and need
// no check of their own.
struct DialogCommand {
    std::string_view op;
    json (*run)(Dialog& dialog, const json& cmd);
};
constexpr DialogCommand kDialogCommands[] = {
    {"set_text", &set_text}, {"press_button", &press_button}, {"press_key", &press_key},
    {"click", &click},       {"localise", &localise},         {"close_dialog", &close_dialog},
};

// Works for both tables because each entry type has an `op`; the array length is deduced, so
// adding an entry needs no other change. Null when no entry matches.
template <typename Entry, std::size_t N>
const Entry* find_command(const Entry (&table)[N], std::string_view op) {
    for (const Entry& entry : table)
        if (entry.op == op)
            return &entry;
    return nullptr;
}

// One command, on the UI thread. A command that names no known op still needs a
// live dialog first: without one the answer says so (or that the op is missing).
json execute(const json& cmd) {
    const std::string op = cmd.value("op", std::string());
    // Tried before the dialog lookup, because these ops must work when no dialog is open or when
    // `window` names a view or a list.
    if (const Command* command = find_command(kCommands, op))
        return command->run(cmd);
    Dialog* d = find_dialog(cmd);
    if (!d)
        return op.empty() ? failure("missing op") : failure("no such dialog");
    if (const DialogCommand* command = find_command(kDialogCommands, op))
        return command->run(*d, cmd);
    return failure("unknown op");
}

// The answer is a malloc'd, zero-terminated copy that the caller owns and must give back through
// `bridge_release_c`, so that it is freed by the same allocator. Null means that memory ran out or
// an exception was stopped here; a command that merely failed still gets a JSON answer.
char* bridge_command_c(const char* command_json) {
    // Called by the host through a C table: nothing may escape.
    return guarded_or<char*>("automation command", nullptr, [&] {
        // Null is replaced first, since building a std::string from a null pointer is undefined.
        const std::string answer = bridge_command(command_json ? command_json : "");
        char* out = static_cast<char*>(std::malloc(answer.size() + 1));
        if (out)
            std::memcpy(out, answer.c_str(), answer.size() + 1);
        return out;
    });
}

// Null is accepted, as free ignores it, so the caller may pass on a failed answer unchecked.
void bridge_release_c(char* answer) {
    std::free(answer);
}

} // namespace

// Callable from any thread. Malformed input and failing commands come back as an answer with `ok`
// false instead of an exception.
std::string bridge_command(const std::string& command_json) {
    json answer;
    try {
        const json cmd = json::parse(command_json);
        if (!cmd.is_object())
            return failure("command is not an object").dump();
        // Windows belong to the UI thread; a command from elsewhere waits for it.
        auto result = std::make_shared<json>(failure("ui thread busy"));
        // The wait must outlast the command's own timeout, or a `run_script` that times out could
        // not deliver its answer. With the default, the script gets 5 s and the caller waits 15 s,
        // the extra 10 s being room for the UI thread to reach the task.
        const auto timeout =
            std::chrono::milliseconds(cmd.value("timeout_ms", 5000)) + std::chrono::seconds(10);
        // The return value is not needed: on a timeout `result` still holds "ui thread busy". The
        // task is not cancelled then and may run after this function has returned, which is why it
        // owns a copy of `cmd` and a share of `result`.
        run_on_ui_thread(
            [cmd, result] {
                // Caught inside the task, because on the UI thread's side an exception would only
                // be logged and the waiting caller would be told "ui thread busy" instead of the
                // real reason.
                try {
                    *result = execute(cmd);
                } catch (const std::exception& e) {
                    *result = failure(e.what());
                }
            },
            timeout);
        answer = *result;
    } catch (const std::exception& e) {
        answer = failure(std::string("bad command: ") + e.what());
    }
    // This line is outside the try block, so invalid UTF-8, for instance in a script's result, has
    // to be replaced rather than thrown.
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The table is static, so the pointer stays valid and the caller must not free it. The leading
// size lets a caller check which layout it was given.
const QvPlatformBridge* platform_bridge() {
    static const QvPlatformBridge table{sizeof(QvPlatformBridge), &bridge_command_c,
                                        &bridge_release_c};
    return &table;
}

// An empty function is stored as null, so that `has_event_sink` turns false and reports stop
// early. A report on another thread that took the old sink just before may still call it after
// this returns, so what the old sink uses must outlive such a call.
void set_event_sink(std::function<void(const std::string& event_json)> sink) {
    auto& st = sink_state();
    std::lock_guard lock(st.mutex);
    st.sink =
        sink ? std::make_shared<std::function<void(const std::string&)>>(std::move(sink)) : nullptr;
}

// Lets the `report_*` functions skip building JSON nobody reads. The sink can change right after
// the answer, so `report_event` checks again for itself.
bool has_event_sink() {
    auto& st = sink_state();
    std::lock_guard lock(st.mutex);
    return st.sink != nullptr;
}

// Copies the pointer under the lock and calls the sink after releasing it. A sink that sets
// another sink or causes a further event would otherwise lock the same mutex twice and hang. The
// copy also keeps the function alive during the call.
void report_event(const std::string& event_json) {
    std::shared_ptr<std::function<void(const std::string&)>> sink;
    {
        auto& st = sink_state();
        std::lock_guard lock(st.mutex);
        sink = st.sink;
    }
    if (!sink)
        return;
    // A failing observer must not disturb the window that reported.
    guarded("event observer", [&] { (*sink)(event_json); });
}

// The event is the dialog's `list_dialogs` entry with `event` added, so an observer gets the
// controls without asking again.
void report_dialog_shown(const Dialog& dialog) {
    if (!has_event_sink())
        return;
    json j = dialog_json(dialog);
    j["event"] = "dialog_shown";
    emit(j);
}

void report_dialog_closed(const Dialog& dialog, std::optional<int> result) {
    if (!has_event_sink())
        return;
    // A dialog closed without a result reports null, which keeps it apart from a result of 0. Both
    // branches are wrapped in `json` because the conditional needs one common type.
    emit(json{{"event", "dialog_closed"},
              {"window", dialog.handle()},
              {"template", dialog.template_id()},
              {"result", result ? json(*result) : json(nullptr)}});
}

void report_control_changed(const Dialog& dialog, int control_id) {
    if (!has_event_sink())
        return;
    // An id that is not in the dialog's model produces no event. The control is described by
    // `control_json`, so a changed password arrives masked here too.
    const ControlState* c = dialog.find_control(control_id);
    if (!c)
        return;
    emit(json{{"event", "control_changed"},
              {"window", dialog.handle()},
              {"template", dialog.template_id()},
              {"control", control_json(dialog, *c)}});
}

void report_link_opened(const Dialog& dialog, int control_id, const std::string& url) {
    if (!has_event_sink())
        return;
    emit(json{{"event", "link_opened"},
              {"window", dialog.handle()},
              {"control", control_id},
              {"url", url}});
}

// One function for both ends of a navigation: `complete` selects the event name and the other
// fields stay the same.
void report_navigation(const HtmlView& view, bool complete, const std::u16string& url) {
    if (!has_event_sink())
        return;
    emit(json{{"event", complete ? "navigate_complete" : "navigate_before"},
              {"window", view.handle()},
              {"url", to_utf8(url)}});
}

void report_navigation_failed(const HtmlView& view, const LoadFailure& failure) {
    if (!has_event_sink())
        return;
    emit(json{{"event", "navigate_failed"},
              {"window", view.handle()},
              {"url", to_utf8(failure.url)},
              {"host", failure.host},
              {"certificate", certificate_problem_names(failure.certificate_problems)},
              {"reason", failure.reason}});
}

void report_list_drawn(const ListView& list) {
    if (!has_event_sink())
        return;
    // Sums the lines of all rows: three rows with 2, 0 and 3 lines are reported as `rows` 3 and
    // `lines` 5.
    std::size_t lines = 0;
    for (const ListRow& r : list.rows())
        lines += r.lines.size();
    emit(json{{"event", "list_drawn"},
              {"window", list.handle()},
              {"rows", list.rows().size()},
              {"lines", lines}});
}

void report_script_dialog(const HtmlView& view, const std::string& kind,
                          const std::string& message) {
    if (!has_event_sink())
        return;
    emit(json{{"event", "script_dialog_suppressed"},
              {"window", view.handle()},
              {"kind", kind},
              {"message", message}});
}

} // namespace platform
