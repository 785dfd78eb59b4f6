/*
 * Checks on the headless backend how a view's life is tied to its host window, how an embedded
 * HTML view reports navigation, and what becomes of work still pending when a window dies. The
 * view tests attach a heap-allocated view to a fake host and then drive the host or the backend;
 * destroying the host is what frees the view. Small view types record their callbacks, in a log
 * outside the view or in members that can be read only while the view lives. Posted work arrives
 * later, so tests pump or drain the queue before judging it.
 */
#include "platform/headless/headless_backend.h"
#include "platform/html_view.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "ui_test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using platform::headless::Navigation;

// The backend is chosen before it is reset, and both happen for each test. Later tests compare
// exact navigation and dialog records, so entries left by an earlier test would break them.
class HeadlessViews : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::use_headless_backend();
        platform::headless::reset();
    }
};

// What a view saw and whether it is gone; outlives the view.
struct ViewLog {
    bool pre_subclass_saw_host = false;
    std::vector<std::pair<int, int>> sizes;
    bool destroyed_hook = false;
    bool deleted = false;
    int messages = 0;
};

// Holds the log by reference because the destructor writes to it. A test must therefore declare
// the log before anything that can delete the view.
struct TabView : platform::View {
    ViewLog& log;
    explicit TabView(ViewLog& l) : log(l) {}
    ~TabView() override { log.deleted = true; }
    void pre_subclass() override { log.pre_subclass_saw_host = host_window() != nullptr; }
    void on_size(int w, int h) override { log.sizes.emplace_back(w, h); }
    // Stores the negated deleted flag rather than plain true, so the hook counts only if it runs
    // before the destructor has set that flag.
    void on_destroy() override { log.destroyed_hook = !log.deleted; }
    bool on_message(platform::MessageId, platform::WParam, platform::LParam) override {
        ++log.messages;
        return true;
    }
};

TEST_F(HeadlessViews, ViewFollowsHostWindowAndDeletesItselfWhenItDies) {
    ui_test::FakeHostWindow host;
    ViewLog log;
    // There is no matching delete: destroying the host further down frees the view, and a delete
    // here as well would free it twice.
    auto* view = new TabView(log);
    ASSERT_TRUE(view->subclass_host_window(&host));
    EXPECT_TRUE(log.pre_subclass_saw_host);
    // A second attach is refused even for the same host, and the first one stays in force, as the
    // size checks below show.
    EXPECT_FALSE(view->subclass_host_window(&host));
    int w = 0, h = 0;
    view->client_size(w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(640, 480));

    host.resize(800, 600);
    EXPECT_EQ(log.sizes, (std::vector<std::pair<int, int>>{{800, 600}}));

    // Copied out while the view lives, since the view cannot be asked for its handle once the host
    // is destroyed.
    const auto handle = view->handle();
    const auto msg = platform::register_window_message("UI_TEST_VIEW");
    // Posted but deliberately not drained before the host dies, so the message is still queued
    // when its target goes away. The drain below must then drop it, leaving the count at 0.
    ASSERT_TRUE(platform::post_message(handle, msg, 0, 0));
    host.destroy();
    EXPECT_TRUE(log.destroyed_hook) << "on_destroy runs before the deletion";
    EXPECT_TRUE(log.deleted);
    EXPECT_FALSE(platform::is_window(handle));
    platform::drain_posted_messages();
    EXPECT_EQ(log.messages, 0) << "a message queued for the dead view reached freed memory";
}

TEST_F(HeadlessViews, ViewDeletedFirstStopsListeningToTheHost) {
    ui_test::FakeHostWindow host;
    ViewLog log;
    auto* view = new TabView(log);
    ASSERT_TRUE(view->subclass_host_window(&host));
    delete view;
    // Deleting the view has to clear the callback it placed in the host, or the destroy below
    // would call through a dangling pointer.
    EXPECT_EQ(host.destroy_cb, nullptr);
    host.destroy(); // must not call into the freed view
}

// An HTML view as a session's browser: a member of its view, recording events.
struct Browser : platform::HtmlView {
    std::vector<std::string> events;
    std::function<void(const std::u16string&)> before_hook;
    bool initial_update = false;
    void on_initial_update() override {
        initial_update = true;
        set_silent(true);
    }
    void on_before_navigate(const std::u16string& url) override {
        // Narrows each UTF-16 unit to one char, which keeps the text intact only for ASCII; the
        // URLs in these tests must stay ASCII.
        events.push_back("before " + std::string(url.begin(), url.end()));
        if (before_hook)
            before_hook(url);
    }
    void on_navigate_complete(const std::u16string& url) override {
        events.push_back("complete " + std::string(url.begin(), url.end()));
    }
};

struct BrowserTab : platform::View {
    Browser browser;
    // The host is already known at this point, so the browser can be created here. When
    // subclass_host_window returns, the browser exists and has had its initial update.
    void pre_subclass() override { browser.create(*this, 292930); }
};

TEST_F(HeadlessViews, NavigationReportsBeforeForEveryRedirectHopAndCompleteForTheLast) {
    ui_test::FakeHostWindow host;
    auto* tab = new BrowserTab;
    ASSERT_TRUE(tab->subclass_host_window(&host));
    EXPECT_TRUE(tab->browser.initial_update);
    EXPECT_EQ(tab->browser.control_id(), 292930);

    platform::headless::set_redirect("http://127.0.0.1:1/start", "http://127.0.0.1:1/middle");
    platform::headless::set_redirect("http://127.0.0.1:1/middle", "http://127.0.0.1:1/end");
    tab->browser.navigate(u"http://127.0.0.1:1/start");
    EXPECT_TRUE(tab->browser.events.empty()) << "navigation is reported after navigate returns";
    // Two redirects make three addresses, so three "before" events and one "complete" for the last
    // address give the 4 awaited here.
    ASSERT_TRUE(platform::pump_until([&] { return tab->browser.events.size() == 4; }, 2000ms));
    EXPECT_EQ(tab->browser.events, (std::vector<std::string>{"before http://127.0.0.1:1/start",
                                                             "before http://127.0.0.1:1/middle",
                                                             "before http://127.0.0.1:1/end",
                                                             "complete http://127.0.0.1:1/end"}));
    EXPECT_EQ(tab->browser.current_url(), u"http://127.0.0.1:1/end");
    const auto navs = platform::headless::navigations();
    ASSERT_EQ(navs.size(), 4u);
    EXPECT_EQ(navs.back().kind, Navigation::complete);
    EXPECT_EQ(navs.back().view, tab->browser.handle());
    host.destroy();
}

TEST_F(HeadlessViews, TabClosedFromBeforeNavigateStopsTheLoadSafely) {
    ui_test::FakeHostWindow host;
    auto* tab = new BrowserTab;
    ASSERT_TRUE(tab->subclass_host_window(&host));
    const auto browser = tab->browser.handle();
    platform::headless::set_redirect("http://a/", "http://b/");
    tab->browser.before_hook = [&](const std::u16string&) { host.destroy(); };
    // The first "before" event destroys the host, and the tab with it, in the middle of this call.
    // The load still returns true because it had started, but the hop to the second address is
    // never recorded, hence one navigation. The same call on the dead handle then returns false.
    EXPECT_TRUE(platform::headless::load(browser, "http://a/"));
    EXPECT_FALSE(platform::is_window(browser));
    EXPECT_EQ(platform::headless::navigations().size(), 1u);
    EXPECT_FALSE(platform::headless::load(browser, "http://a/"));
}

TEST_F(HeadlessViews, SilentModeSuppressesScriptDialogs) {
    ui_test::FakeHostWindow host;
    auto* tab = new BrowserTab;
    ASSERT_TRUE(tab->subclass_host_window(&host));
    // The view is already silent from on_initial_update, so the alert is answered without being
    // shown. Once silence is lifted, the confirm returns false and is the one entry in the list of
    // shown dialogs.
    EXPECT_TRUE(platform::headless::script_dialog(tab->browser.handle(), "alert", "hi"));
    tab->browser.set_silent(false);
    EXPECT_FALSE(platform::headless::script_dialog(tab->browser.handle(), "confirm", "sure?"));
    EXPECT_EQ(platform::headless::shown_script_dialogs(),
              std::vector<std::string>{"confirm: sure?"});
    host.destroy();
}

TEST_F(HeadlessViews, ScriptAnswerForADeadViewIsDropped) {
    ui_test::FakeHostWindow host;
    auto* tab = new BrowserTab;
    ASSERT_TRUE(tab->subclass_host_window(&host));
    platform::headless::set_script_result("document.title", "Signing");
    bool called = false;
    tab->browser.run_script("document.title", [&](bool, std::string) { called = true; });
    // Destroyed between the request and the drain, while the answer is still pending; the drain
    // must not run the callback for a view that is gone.
    host.destroy();
    platform::drain_posted_messages();
    EXPECT_FALSE(called);
}

TEST_F(HeadlessViews, HtmlViewNeedsAHostWindow) {
    // Never attached, so it has no host window to offer and create has to fail without leaving a
    // native window behind.
    platform::View detached;
    Browser b;
    EXPECT_FALSE(b.create(detached, 1));
    EXPECT_FALSE(b.has_native_window());
}

// A plain TEST without the fixture, so it has to select the backend itself.
TEST(WorkerThreads, ExceptionStaysInsideTheThreadAndPostToDeadWindowIsDropped) {
    platform::use_headless_backend();
    struct Target : platform::Window {
        int got = 0;
        bool has_native_window() const override { return false; }
        void* native_toplevel() override { return nullptr; }
        bool on_message(platform::MessageId, platform::WParam, platform::LParam) override {
            ++got;
            return true;
        }
    };
    auto target = std::make_unique<Target>();
    const auto handle = target->handle();
    const auto msg = platform::register_window_message("UI_TEST_WORKER");
    target.reset(); // the dialog died before the worker got to post

    std::atomic<int> stage{0};
    // Starts as true so that the false expected below can come only from the worker's own post.
    std::atomic<bool> posted{true};
    ASSERT_TRUE(platform::start_worker_thread(
        [&] {
            posted = platform::post_message(handle, msg, 0, 0);
            // Set after the post result is stored, so a main thread that sees 1 also sees the
            // final value of posted. The throw comes last; if it left the thread function,
            // std::terminate would end the whole test program.
            stage = 1;
            throw std::runtime_error("worker failure");
        },
        "ui-test"));
    ASSERT_TRUE(platform::pump_until([&] { return stage == 1; }, 5000ms));
    EXPECT_FALSE(posted);

    auto joinable = platform::start_joinable_thread([&] {
        stage = 2;
        throw 42; // not even a std::exception
    });
    joinable.join();
    // Needs no pumping, because join returns only after the thread has ended and its write to
    // stage is visible.
    EXPECT_EQ(stage, 2);
}

} // namespace
