/*
 * Exercises the JSON command bridge of the platform layer on the headless backend, with dialogs,
 * browser views and lists created in-process. A test builds a window, sends commands through the
 * bridge's C function table, and checks the answer, the window's own state and the events that
 * reached the sink. The `Bridge` fixture resets the backend and collects events for each test, so
 * counts such as "exactly one dialog_closed" hold only within one test. Input that a callback
 * would handle may be answered first and delivered later, so some tests must drain the posted
 * messages before they look at the owner.
 */
#include "platform/backend.h"
#include "platform/bridge.h"
#include "platform/dialog.h"
#include "platform/headless/headless_backend.h"
#include "platform/html_view.h"
#include "platform/list_view.h"
#include "platform/messages.h"
#include "ui_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Sends one command and returns its answer parsed. The bridge hands out a raw string that must go
// back through `release`; parsing first is enough, because `out` keeps its own copy. A null answer
// is recorded with EXPECT, as ASSERT needs a function returning void, and is then read as an empty
// object so that the parse does not fail as well.
json command(const json& cmd) {
    const QvPlatformBridge* bridge = platform::platform_bridge();
    char* answer = bridge->command(cmd.dump().c_str());
    EXPECT_NE(answer, nullptr);
    json out = json::parse(answer ? answer : "{}");
    bridge->release(answer);
    return out;
}

// The dialog most tests here drive. It records what reaches the dialog's own code, so a test can
// tell a command that was merely answered from one that had an effect.
struct HalvesDialog : platform::Dialog {
    std::vector<std::pair<int, int>> mouse_ups;
    std::vector<int> commands;
    HalvesDialog() : Dialog(ui_test::halves_template()) {}
    void on_left_button_up(int x, int y) override { mouse_ups.emplace_back(x, y); }
    void on_command(int id) override {
        commands.push_back(id);
        // Passing the id on keeps the base class's own handling of buttons working; the recorder
        // only listens.
        Dialog::on_command(id);
    }
};

// Gives each test a clean headless backend and a recorder of events. Events are kept in arrival
// order, parsed, and include those raised while a dialog is being created.
class Bridge : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::use_headless_backend();
        platform::headless::reset();
        platform::set_event_sink(
            [this](const std::string& e) { events.push_back(json::parse(e)); });
    }
    // The sink captures `this`, so it has to be removed before the fixture is destroyed; a later
    // event would otherwise write into a dead `events`.
    void TearDown() override { platform::set_event_sink(nullptr); }
    // Picks the recorded events of one kind, keeping their order. The result is a copy, so a test
    // that triggers more events must call it again to see them.
    std::vector<json> events_named(const std::string& name) const {
        std::vector<json> out;
        for (const auto& e : events)
            if (e.value("event", "") == name)
                out.push_back(e);
        return out;
    }
    std::vector<json> events;
};

TEST_F(Bridge, ListDialogsDescribesEveryControl) {
    HalvesDialog d;
    // Zero means no owner window, and true shows the dialog at once, which is what raises the
    // dialog_shown event checked below.
    ASSERT_TRUE(d.create_modeless(0, true));
    const json answer = command({{"op", "list_dialogs"}});
    ASSERT_TRUE(answer["ok"]);
    ASSERT_EQ(answer["dialogs"].size(), 1u);
    const json& dlg = answer["dialogs"][0];
    EXPECT_EQ(dlg["window"], d.handle());
    EXPECT_EQ(dlg["template"], 6007);
    EXPECT_EQ(dlg["caption"], "Sign up");
    EXPECT_EQ(dlg["visible"], true);
    EXPECT_EQ(dlg["modal"], false);
    EXPECT_EQ(dlg["focused"], 6010);
    // Stays null if the control is not listed. Indexing a null json yields more nulls, so the
    // expectations below then fail with a readable message instead of throwing.
    json name_edit;
    for (const auto& c : dlg["controls"])
        if (c["id"] == 6012)
            name_edit = c;
    EXPECT_EQ(name_edit["kind"], "edit");
    EXPECT_EQ(name_edit["enabled"], false);
    EXPECT_EQ(name_edit["rect"], (json{{"x", 254}, {"y", 57}, {"width", 189}, {"height", 23}}));

    const auto shown = events_named("dialog_shown");
    ASSERT_EQ(shown.size(), 1u);
    // The event carries the same control descriptions as the list, so an observer that got the
    // event needs no extra command to know the dialog.
    EXPECT_EQ(shown[0]["controls"], dlg["controls"]);
}

TEST_F(Bridge, DrivesControlsLikeAUser) {
    HalvesDialog d;
    ASSERT_TRUE(d.create_modeless(0, true));
    const auto w = d.handle();
    // The command carries UTF-8 while the dialog holds UTF-16, so the non-ASCII letter checks the
    // conversion between them.
    EXPECT_TRUE(command({{"op", "set_text"},
                         {"window", w},
                         {"control", 6010},
                         {"text", "j\u00f6rg@example.test"}})["ok"]);
    EXPECT_EQ(d.control_text(6010), u"j\u00f6rg@example.test");

    EXPECT_TRUE(command({{"op", "press_button"}, {"window", w}, {"control", 6020}})["ok"]);
    const json disabled = command({{"op", "press_button"}, {"window", w}, {"control", 6021}});
    EXPECT_FALSE(disabled["ok"]);
    EXPECT_EQ(disabled["error"], "disabled");
    // Only the enabled button's id arrived: the refused press of 6021 must not run any dialog
    // code.
    EXPECT_EQ(d.commands, std::vector<int>{6020});

    // A click on a disabled control reaches the dialog's mouse-up at its centre.
    EXPECT_TRUE(command({{"op", "click"}, {"window", w}, {"control", 6012}})["ok"]);
    ASSERT_EQ(d.mouse_ups.size(), 1u);
    // Integer halves of the control's rectangle: 254 + 94 = 348 and 57 + 11 = 68, in client
    // coordinates.
    EXPECT_EQ(d.mouse_ups[0], std::pair(254 + 189 / 2, 57 + 23 / 2));
    // With x and y in place of a control id the click goes to that point. No enabled control takes
    // (3, 4), so it becomes the second mouse-up.
    EXPECT_TRUE(command({{"op", "click"}, {"window", w}, {"x", 3}, {"y", 4}})["ok"]);
    EXPECT_EQ(d.mouse_ups.size(), 2u);

    EXPECT_TRUE(command({{"op", "press_key"}, {"window", w}, {"key", "Tab"}})["ok"]);
    // The focus was still on 6010, the first tab stop: neither the button press nor the clicks
    // moved it, and one Tab leads from there to 6018.
    EXPECT_EQ(d.focused_control(), 6018);
    EXPECT_FALSE(command({{"op", "press_key"}, {"window", w}, {"key", "F13"}})["ok"]);

    EXPECT_TRUE(command({{"op", "press_key"}, {"window", w}, {"key", "Escape"}})["ok"]);
    EXPECT_EQ(d.result(), platform::result_cancel);
    const auto closed = events_named("dialog_closed");
    ASSERT_EQ(closed.size(), 1u);
    // The event reports the plain number, so 2 is part of what observers rely on and is checked
    // apart from the constant `result_cancel`.
    EXPECT_EQ(closed[0]["result"], 2);
    EXPECT_EQ(closed[0]["template"], 6007);
}

// What a password edit holds never leaves through the bridge: not in the list of
// dialogs, not when the dialog shows, not when code fills it in (a kept login),
// not when it is typed; the control says it is a password and whether it is empty.
TEST_F(Bridge, PasswordTextsNeverLeave) {
    // A kept login fills its password in before the dialog shows.
    struct KeptLogin : HalvesDialog {
        // Runs while the window is being created, so the dialog_shown event already describes a
        // filled password control.
        bool on_init_dialog() override {
            set_control_text(6018, u"kept-secret-1");
            return true;
        }
    } d;
    ASSERT_TRUE(d.create_modeless(0, true));
    // Without this check the search for leaks could pass simply because nothing had been reported.
    ASSERT_FALSE(events_named("dialog_shown").empty());
    ASSERT_TRUE(command({{"op", "set_text"},
                         {"window", d.handle()},
                         {"control", 6010},
                         {"text", "someone@example.test"}})["ok"]);
    // The same control is changed once by the dialog's own code and once by a command, as both
    // ways raise change reports that could carry the text.
    d.set_control_text(6018, u"changed-secret-2");
    ASSERT_TRUE(command({{"op", "set_text"},
                         {"window", d.handle()},
                         {"control", 6018},
                         {"text", "typed-secret-3"}})["ok"]);
    EXPECT_EQ(d.control_text(6018), u"typed-secret-3") << "typing still reaches the control";

    // Everything that left through the bridge is gathered in one place: the events so far, then
    // the list answer, which is therefore `seen.back()` below.
    std::vector<json> seen = events;
    seen.push_back(command({{"op", "list_dialogs"}}));
    // Searching the serialised text finds a secret in any field at any depth, not just in "text".
    const std::string all = json(seen).dump();
    for (const char* leaked : {"kept-secret-1", "changed-secret-2", "typed-secret-3"})
        EXPECT_EQ(all.find(leaked), std::string::npos) << leaked;

    json password, email;
    for (const auto& c : seen.back()["dialogs"][0]["controls"]) {
        if (c["id"] == 6018)
            password = c;
        if (c["id"] == 6010)
            email = c;
    }
    EXPECT_EQ(password["password"], true);
    // The text is non-empty yet, by the search above, none of the secrets: an observer learns that
    // the field is filled and nothing more.
    EXPECT_NE(password["text"], "") << "a filled password shows as filled";
    EXPECT_EQ(email["text"], "someone@example.test") << "other edits show their text";
    // The key is absent for ordinary edits rather than false, so readers have to test for its
    // presence.
    EXPECT_FALSE(email.contains("password"));
    ASSERT_FALSE(events_named("control_changed").empty());
    d.set_control_text(6018, u"");
    EXPECT_EQ(events_named("control_changed").back()["control"]["text"], "")
        << "an empty password shows as empty";
}

TEST_F(Bridge, LocaliseSetsCaptionAndTextsAndReportsChanges) {
    HalvesDialog d;
    ASSERT_TRUE(d.create_modeless(0, true));
    // The keys of "texts" are control ids written as strings, as JSON object keys must be. An id
    // without a control and a key that is no number are skipped, and the command still succeeds
    // with the entries that do apply.
    EXPECT_TRUE(
        command({{"op", "localise"},
                 {"window", d.handle()},
                 {"caption", "Anmelden"},
                 {"texts", {{"6035", "E-Mail"}, {"99999", "ignored"}, {"x", "bad"}}}})["ok"]);
    EXPECT_EQ(d.caption(), u"Anmelden");
    EXPECT_EQ(d.control_text(6035), u"E-Mail");
    const auto changed = events_named("control_changed");
    // One report for the one control that changed: neither the caption nor the two skipped entries
    // raise a control_changed event.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]["control"]["text"], "E-Mail");
}

TEST_F(Bridge, ModalDialogIsClosedFromAnotherThread) {
    // The host's automation drives a modal dialog from its own thread while the UI
    // thread sits in the dialog's loop.
    HalvesDialog d;
    // Must start before `do_modal`, which blocks this thread until someone ends the dialog. The
    // thread polls because the dialog may not exist yet when it first asks.
    std::thread automation([&] {
        json listed;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            listed = command({{"op", "list_dialogs"}});
            if (!listed["dialogs"].empty())
                break;
            std::this_thread::sleep_for(5ms);
        }
        // A failed ASSERT leaves the lambda only, not the test. The dialog then stays open until
        // the headless modal deadline ends the loop, so the join below is still reached.
        ASSERT_FALSE(listed["dialogs"].empty());
        EXPECT_EQ(listed["dialogs"][0]["modal"], true);
        command({{"op", "close_dialog"}, {"window", d.handle()}, {"result", 9}});
    });
    // The result given to close_dialog on the other thread comes out as the return value of the
    // modal loop.
    EXPECT_EQ(d.do_modal(), 9);
    automation.join();
}

TEST_F(Bridge, HtmlViewsAreListedAndRunScripts) {
    // A host tab holding a browser. The browser is created in `pre_subclass`, which runs as part
    // of `subclass_host_window`, so its handle can be used as soon as that call has succeeded.
    struct Tab : platform::View {
        platform::HtmlView browser;
        void pre_subclass() override { browser.create(*this, 292930); }
    };
    ui_test::FakeHostWindow host;
    // Not deleted by the test: destroying the host window deletes the view attached to it.
    auto* tab = new Tab;
    ASSERT_TRUE(tab->subclass_host_window(&host));
    platform::headless::load(tab->browser.handle(), "http://127.0.0.1:9/page.html");

    const json views = command({{"op", "list_html_views"}});
    ASSERT_EQ(views["views"].size(), 1u);
    EXPECT_EQ(views["views"][0]["window"], tab->browser.handle());
    // The cast to the base class comes first because the bridge reports the address of the
    // `QvHostWindow` part, which need not equal the address of the whole fake host.
    EXPECT_EQ(views["views"][0]["host_window"],
              reinterpret_cast<std::uintptr_t>(static_cast<QvHostWindow*>(&host)));
    EXPECT_EQ(views["views"][0]["url"], "http://127.0.0.1:9/page.html");

    // The answer is set beforehand for this script text, and the command then returns it as
    // "result".
    platform::headless::set_script_result("document.title", "Signing");
    const json ran = command(
        {{"op", "run_script"}, {"window", tab->browser.handle()}, {"script", "document.title"}});
    EXPECT_EQ(ran, (json{{"ok", true}, {"result", "Signing"}}));

    const auto navs = events_named("navigate_complete");
    ASSERT_EQ(navs.size(), 1u);
    EXPECT_EQ(navs[0]["url"], "http://127.0.0.1:9/page.html");
    host.destroy();
    // The view went with its host, so the list must no longer name it; the command itself still
    // succeeds with an empty list.
    EXPECT_TRUE(command({{"op", "list_html_views"}})["views"].empty());
}

// Lists: described with rows, selection and actions; a selection tells the
// owner (its actions follow it); keys and actions reach the owner only after
// the answer (a modal dialog it opens must not hold the command up), and
// never once the list is gone; disabled actions are refused.
TEST_F(Bridge, ListsAreDescribedSelectedAndGetKeysAndActionsAfterTheAnswer) {
    // A host tab with a list that writes each callback into `seen`, which gives one ordered record
    // across keys, actions and selections. The callbacks capture `this`; the list is a member, so
    // they do not outlive the tab.
    struct Tab : platform::View {
        platform::ListView list;
        std::vector<std::string> seen;
        void pre_subclass() override {
            list.create(*this, {{u"Subject", 100}, {u"Status", 80}});
            list.on_key = [this](platform::ListKey k) {
                seen.push_back(k == platform::ListKey::enter ? "enter"
                               : k == platform::ListKey::del ? "delete"
                                                             : "f5");
            };
            list.on_action = [this](int id) { seen.push_back("action " + std::to_string(id)); };
            // The owner recomputes its actions when the selection moves: "Void" is enabled for row
            // "b" only. This is why action 7 is refused while "a" is selected and accepted later.
            list.on_selection_changed = [this] {
                seen.push_back("selected " + list.selected_key());
                list.set_actions({{7, u"Void", list.selected_key() == "b"}});
            };
            // Each row is a key, its cells and its extra lines. Row "a" has one line and "b" none,
            // hence 2 rows and 1 line in the list_drawn event.
            list.set_rows({{"a", {u"Lease", u"Sent"}, {{u"bob@example.com", u"Sent"}}},
                           {"b", {u"Offer", u"Completed"}, {}}});
            list.set_actions({{7, u"Void", false}});
        }
    };
    ui_test::FakeHostWindow host;
    auto* tab = new Tab;
    ASSERT_TRUE(tab->subclass_host_window(&host));
    // Copied now because the handle is still needed after the tab has been deleted, to ask for a
    // list that is gone.
    const auto window = tab->list.handle();

    // The headless list counts rows drawn as soon as they are set.
    const std::vector<json> drawn = events_named("list_drawn");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]["window"], window);
    EXPECT_EQ(drawn[0]["rows"], 2);
    EXPECT_EQ(drawn[0]["lines"], 1);

    json lists = command({{"op", "list_lists"}});
    ASSERT_EQ(lists["lists"].size(), 1u);
    const json& l = lists["lists"][0];
    EXPECT_EQ(l["window"], window);
    EXPECT_EQ(l["columns"], (json{"Subject", "Status"}));
    // Setting the rows selected the first one by itself. That did not call `on_selection_changed`,
    // since `seen` later starts with "selected b".
    EXPECT_EQ(l["selected"], "a");
    ASSERT_EQ(l["rows"].size(), 2u);
    EXPECT_EQ(l["rows"][0]["cells"], (json{"Lease", "Sent"}));
    // The arrays are spelled out because a braced list of pairs that start with a string would
    // become a JSON object, here one with the address as its key.
    EXPECT_EQ(l["rows"][0]["lines"], json::array({json::array({"bob@example.com", "Sent"})}));
    EXPECT_EQ(l["actions"][0], (json{{"id", 7}, {"text", "Void"}, {"enabled", false}}));

    EXPECT_EQ(command({{"op", "list_action"}, {"window", window}, {"id", 7}}),
              (json{{"ok", false}, {"error", "disabled"}}));
    EXPECT_EQ(command({{"op", "list_select"}, {"window", window}, {"key", "x"}})["error"],
              "no such row");
    EXPECT_TRUE(command({{"op", "list_select"}, {"window", window}, {"key", "b"}})["ok"]);
    // The selection is told to the owner before the command answers, with no drain needed, and the
    // refused key "x" left no entry.
    EXPECT_EQ(tab->seen, (std::vector<std::string>{"selected b"}));
    EXPECT_EQ(command({{"op", "list_lists"}})["lists"][0]["selected"], "b");

    // Answered as accepted although the owner has not heard of it yet. The key and the action
    // below wait as posted messages and are delivered in the order sent.
    EXPECT_TRUE(command({{"op", "list_key"}, {"window", window}, {"key", "Delete"}})["ok"]);
    EXPECT_TRUE(command({{"op", "list_action"}, {"window", window}, {"id", 7}})["ok"]);
    EXPECT_EQ(tab->seen.size(), 1u) << "nothing reaches the owner before the answer";
    platform::drain_posted_messages();
    EXPECT_EQ(tab->seen, (std::vector<std::string>{"selected b", "delete", "action 7"}));
    EXPECT_EQ(command({{"op", "list_key"}, {"window", window}, {"key", "Tab"}})["error"],
              "unknown key");

    // A key pressed just before the tab goes reaches nobody.
    EXPECT_TRUE(command({{"op", "list_key"}, {"window", window}, {"key", "F5"}})["ok"]);
    // The F5 is still queued at this point. The host deletes the tab, so `tab` must not be used
    // from here on, and the drain below has to drop the key instead of calling into the deleted
    // list.
    host.destroy();
    platform::drain_posted_messages();
    EXPECT_TRUE(command({{"op", "list_lists"}})["lists"].empty());
    EXPECT_EQ(command({{"op", "list_key"}, {"window", window}, {"key", "F5"}})["error"],
              "no such list");
}

TEST_F(Bridge, BrowserLoadFollowsTheGivenRedirects) {
    struct Tab : platform::View {
        platform::HtmlView browser;
        void pre_subclass() override { browser.create(*this, 292930); }
    };
    ui_test::FakeHostWindow host;
    auto* tab = new Tab;
    ASSERT_TRUE(tab->subclass_host_window(&host));
    const std::string start = "http://127.0.0.1:9/start", middle = "http://127.0.0.1:9/middle",
                      end = "http://127.0.0.1:9/end";
    // "redirects" becomes an object that maps an address to the next one. The load follows it from
    // start to middle to end and stops there, because end has no entry.
    const json loaded = command({{"op", "browser_load"},
                                 {"window", tab->browser.handle()},
                                 {"url", start},
                                 {"redirects", {{start, middle}, {middle, end}}}});
    EXPECT_EQ(loaded, (json{{"ok", true}}));
    std::vector<std::string> before;
    for (const auto& e : events_named("navigate_before"))
        before.push_back(e["url"]);
    // Each hop is announced before it is followed, but only the last address completes, as the
    // single navigate_complete below shows.
    EXPECT_EQ(before, (std::vector<std::string>{start, middle, end}));
    const auto complete = events_named("navigate_complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0]["url"], end);
    const json no_view =
        command({{"op", "browser_load"}, {"window", tab->browser.handle() + 1000}, {"url", start}});
    EXPECT_EQ(no_view["ok"], false);
    host.destroy();
}

// Inside a host program the headless window system turns the host's loop: a
// modal dialog keeps the host's loop running, a worker's post wakes it through
// the host, and the dialog waits for its answer past the test-only deadline.
TEST_F(Bridge, ALentHostLoopTurnsWhileAModalDialogWaits) {
    // Counts the calls into the lent loop. A mutex guards it because `wake` is called for a post
    // made on the worker thread while the UI thread turns the loop.
    struct HostLoop {
        std::mutex mutex;
        int turns = 0;
        int wakes = 0;
    };
    // Shared ownership: the backend keeps copies of the callbacks, and each copy keeps the
    // counters alive.
    auto loop = std::make_shared<HostLoop>();
    platform::HostEventLoop lent;
    lent.run_once = [loop](std::chrono::milliseconds wait) {
        {
            // Held for the count alone, so a wake from the worker does not have to wait out the
            // sleep that follows.
            std::lock_guard lock(loop->mutex);
            ++loop->turns;
        }
        std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(5)));
    };
    lent.wake = [loop] {
        std::lock_guard lock(loop->mutex);
        ++loop->wakes;
    };
    // Far shorter than the worker's 300 ms delay. If the deadline still applied with a lent loop,
    // `do_modal` would give up at 50 ms and not return 7.
    platform::headless::set_modal_deadline(50ms);
    platform::backend().use_host_event_loop(lent);
    HalvesDialog d;
    std::thread worker([&] {
        std::this_thread::sleep_for(300ms); // well past the deadline
        platform::post_task(d.handle(), [&] { d.end_dialog(7); });
    });
    EXPECT_EQ(d.do_modal(), 7);
    worker.join();
    // The backend is shared by the whole test program, so the lent loop and the short deadline are
    // both taken back before other tests run.
    platform::backend().use_host_event_loop({});
    platform::headless::set_modal_deadline(30s);
    std::lock_guard lock(loop->mutex);
    EXPECT_GT(loop->turns, 0);
    EXPECT_GT(loop->wakes, 0) << "the worker's post woke the host";
}

TEST_F(Bridge, BadCommandsAnswerWithAnError) {
    // In order: text that is no JSON, JSON that is no object, a window without a dialog, an
    // unknown op, and no op at all. Each needs a proper answer with "ok" false, not null or an
    // exception.
    for (const char* bad : {"not json", "[1,2]", R"({"op":"press_button","window":1})",
                            R"({"op":"no_such_op"})", R"({})"}) {
        // Calls the bridge directly: the `command` helper would serialise its argument and so turn
        // "not json" into a valid JSON string.
        const QvPlatformBridge* bridge = platform::platform_bridge();
        char* answer = bridge->command(bad);
        ASSERT_NE(answer, nullptr) << bad;
        const json out = json::parse(answer);
        bridge->release(answer);
        EXPECT_EQ(out["ok"], false) << bad;
        EXPECT_TRUE(out.contains("error")) << bad;
    }
}

// Every command's answer when it meets the sign-up halves dialog ("$W" is its
// window; 999999 no window at all): which of them need a dialog, and each
// refusal's words.
struct AnswerCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* command;
    // Compared as parsed JSON, so the order of keys and the spacing do not matter, but an extra or
    // missing key fails.
    const char* answer;
};

// Lets GoogleTest show the command in its messages; without it the struct would be printed as raw
// bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.command;
}

// Inherits the fixture for its backend reset and event sink, and the parameter interface for
// `GetParam`.
class BridgeAnswers : public Bridge, public ::testing::WithParamInterface<AnswerCase> {};

// Each case runs with a fresh dialog, so cases that close it or change its texts cannot affect one
// another.
TEST_P(BridgeAnswers, AnswerAsDocumented) {
    HalvesDialog d;
    ASSERT_TRUE(d.create_modeless(0, true));
    std::string text = GetParam().command;
    // Searches from the start again after each replacement. This ends because the inserted handle
    // is made of digits and cannot contain "$W".
    for (auto at = text.find("$W"); at != std::string::npos; at = text.find("$W"))
        text.replace(at, 2, std::to_string(d.handle()));
    const QvPlatformBridge* bridge = platform::platform_bridge();
    char* answer = bridge->command(text.c_str());
    ASSERT_NE(answer, nullptr);
    const json out = json::parse(answer);
    bridge->release(answer);
    EXPECT_EQ(out, json::parse(GetParam().answer));
}

// The refusals show the order of the checks. A command with neither op nor window is "missing op",
// yet with a valid window it is "unknown op". An unknown op without a window is "no such dialog",
// so the dialog is looked up before the op is judged. The list, browser and native_window commands
// stand apart: they need no dialog or have their own words for a missing target.
INSTANTIATE_TEST_SUITE_P(
    Commands, BridgeAnswers,
    ::testing::Values(
        AnswerCase{"NoOp", R"({})", R"({"ok":false,"error":"missing op"})"},
        AnswerCase{"NoOpOnADialog", R"({"window":$W})", R"({"ok":false,"error":"unknown op"})"},
        AnswerCase{"UnknownOpWithoutDialog", R"({"op":"no_such_op"})",
                   R"({"ok":false,"error":"no such dialog"})"},
        AnswerCase{"UnknownOpOnADialog", R"({"op":"no_such_op","window":$W})",
                   R"({"ok":false,"error":"unknown op"})"},
        AnswerCase{"ListHtmlViewsNeedsNoWindow", R"({"op":"list_html_views"})",
                   R"({"ok":true,"views":[]})"},
        AnswerCase{"BrowserLoadOnADialog", R"({"op":"browser_load","window":$W,"url":"x"})",
                   R"({"ok":false,"error":"no such html view"})"},
        AnswerCase{"RunScriptOnADialog", R"({"op":"run_script","window":$W,"script":"1"})",
                   R"({"ok":false,"error":"no such html view"})"},
        AnswerCase{"NativeWindowOfADialog", R"({"op":"native_window","window":$W})",
                   R"({"ok":true,"native":0})"},
        AnswerCase{"NativeWindowOfNoWindow", R"({"op":"native_window","window":999999})",
                   R"({"ok":false,"error":"no such window"})"},
        AnswerCase{"SetTextWithoutDialog",
                   R"({"op":"set_text","window":999999,"control":6010,"text":"a"})",
                   R"({"ok":false,"error":"no such dialog"})"},
        AnswerCase{"SetText", R"({"op":"set_text","window":$W,"control":6010,"text":"a"})",
                   R"({"ok":true})"},
        AnswerCase{"SetTextOfNoControl",
                   R"({"op":"set_text","window":$W,"control":4711,"text":"a"})",
                   R"({"ok":false,"error":"no such control"})"},
        AnswerCase{"PressButton", R"({"op":"press_button","window":$W,"control":6020})",
                   R"({"ok":true})"},
        AnswerCase{"PressNoButton", R"({"op":"press_button","window":$W,"control":4711})",
                   R"({"ok":false,"error":"no such control"})"},
        AnswerCase{"PressADisabledButton", R"({"op":"press_button","window":$W,"control":6021})",
                   R"({"ok":false,"error":"disabled"})"},
        AnswerCase{"PressEnter", R"({"op":"press_key","window":$W,"key":"Enter"})",
                   R"({"ok":true})"},
        AnswerCase{"PressTab", R"({"op":"press_key","window":$W,"key":"Tab"})", R"({"ok":true})"},
        AnswerCase{"PressAnUnknownKey", R"({"op":"press_key","window":$W,"key":"F13"})",
                   R"({"ok":false,"error":"unknown key"})"},
        AnswerCase{"ClickAPoint", R"({"op":"click","window":$W,"x":1,"y":2})", R"({"ok":true})"},
        AnswerCase{"ClickNoControl", R"({"op":"click","window":$W,"control":4711})",
                   R"({"ok":false,"error":"no such control"})"},
        AnswerCase{"LocaliseNothing", R"({"op":"localise","window":$W})", R"({"ok":true})"},
        AnswerCase{"CloseWithAResult", R"({"op":"close_dialog","window":$W,"result":5})",
                   R"({"ok":true})"},
        AnswerCase{"CloseLikeTheCloseBox", R"({"op":"close_dialog","window":$W})",
                   R"({"ok":true})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bridge, ThrowingSinkDoesNotDisturbTheDialog) {
    // Replaces the fixture's recorder. Showing and ending the dialog both raise events, so the
    // exception is thrown inside each call and must not escape to the dialog's code.
    platform::set_event_sink([](const std::string&) { throw std::runtime_error("observer"); });
    HalvesDialog d;
    EXPECT_TRUE(d.create_modeless(0, true));
    d.end_dialog(2);
    EXPECT_EQ(d.result(), 2);
}

} // namespace
