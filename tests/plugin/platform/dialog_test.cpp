/*
 * Checks the behaviour of dialogs on the headless backend: layout, focus, keys, clicks, data
 * exchange, and the modal and modeless life cycles. Tests act as the user by calling the
 * `handle_*` methods, then read the dialog's state or the hooks recorded by small subclasses. A
 * modal dialog blocks its caller, so its user actions are queued first and run from within the
 * modal loop by `run_modal_with`. Backend state is shared across tests, which is why the fixture
 * resets it each time.
 */
#include "platform/dialog.h"
#include "platform/headless/headless_backend.h"
#include "platform/messages.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::DialogKey;
using ui_test::halves_template;
using ui_test::login_template;

class HeadlessDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::use_headless_backend();
        platform::headless::reset();
        // Set for each test because one of them shortens it. A modal dialog that nothing ends then
        // fails after five seconds instead of hanging the run.
        platform::headless::set_modal_deadline(5000ms);
    }
};

// A login dialog with members exchanged with its controls, recording its hooks.
struct LoginDialog : platform::Dialog {
    std::u16string email, password;
    // Starts at 1 so that a test can see the member reach the check box before the user acts.
    int remember = 1;
    int ok_count = 0;
    std::vector<int> commands;
    LoginDialog() : Dialog(login_template()) {}
    // One function serves both directions: it fills the controls from the members when the dialog
    // starts, and the members from the controls on OK. Cancelling skips the second.
    void do_data_exchange(platform::DataExchange& dx) override {
        platform::ddx_text(dx, 6000, email);
        platform::ddx_text(dx, 6001, password);
        platform::ddx_check(dx, 6005, remember);
    }
    void on_ok() override {
        ++ok_count;
        // The base class does the exchange and ends the dialog, so an override that left this out
        // would keep the dialog open.
        Dialog::on_ok();
    }
    void on_command(int id) override {
        commands.push_back(id);
        Dialog::on_command(id);
    }
};

// Runs `script` inside the dialog's modal loop, then the modal loop goes on.
int run_modal_with(platform::Dialog& dialog, std::function<void()> script) {
    // Queued before the loop exists; the task waits until `do_modal` starts to deliver posts, when
    // the window and its controls are there.
    platform::post_unbound_task(std::move(script));
    return dialog.do_modal();
}

// Horizontal units are quarters of the average character width and vertical ones eighths of the
// character height. With metrics 6 and 13, a width of 130 gives 130*6/4 = 195 and a y of 8 gives
// 8*13/8 = 13.
TEST(DialogUnits, ConvertEachCoordinateWithTheFontMetrics) {
    struct Case {
        int x, y, cx, cy, avg, height;
        platform::Rect expected;
    } cases[] = {
        {48, 8, 130, 14, 6, 13, {72, 13, 195, 23}}, // 14*13/8 = 22.75 rounds up
        {0, 0, 0, 0, 6, 13, {0, 0, 0, 0}},
        {74, 62, 50, 14, 7, 16, {130, 124, 88, 28}}, // 74*7/4 = 129.5 rounds half up
        {1, 1, 1, 1, 6, 13, {2, 2, 2, 2}},           // 1.5 and 1.625 round up
    };
    for (const auto& c : cases) {
        const auto r = platform::dialog_units_to_pixels(c.x, c.y, c.cx, c.cy, {c.avg, c.height});
        EXPECT_EQ(r, c.expected) << "at " << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
    }
}

TEST_F(HeadlessDialogs, ControlsSitAtTheirConvertedRectangles) {
    LoginDialog d;
    ASSERT_TRUE(d.create_modeless());
    EXPECT_EQ(d.control_rect_in_client(6001), (platform::Rect{72, 42, 195, 23}));
    EXPECT_EQ(d.client_rect(), (platform::Rect{0, 0, 279, 133}));
    // An id without a control yields an empty rectangle, not an error.
    EXPECT_EQ(d.control_rect_in_client(12345), platform::Rect{});
}

TEST_F(HeadlessDialogs, EnterRunsOkWhichExchangesTheTypedTextsIntoMembers) {
    LoginDialog d;
    const int result = run_modal_with(d, [&] {
        // The check box was drawn ticked from the member before the user came.
        EXPECT_EQ(d.is_checked(6005), 1);
        d.handle_text_edited(6000, u"a@b.c");
        d.handle_text_edited(6001, u"p\u00e4ss");
        d.handle_button(6005); // untick
        // The focus is put on an edit, so Enter goes to the default button; on a focused button it
        // would press that one, as the Cancel case below shows.
        d.set_focus(6001);
        d.handle_key(DialogKey::enter);
    });
    EXPECT_EQ(result, platform::result_ok);
    EXPECT_EQ(d.ok_count, 1);
    EXPECT_EQ(d.email, u"a@b.c");
    EXPECT_EQ(d.password, u"p\u00e4ss");
    EXPECT_EQ(d.remember, 0);
    EXPECT_FALSE(d.has_native_window()) << "the modal loop destroys the window";
}

// Four ways to leave a dialog, each with a fresh one. All must give the same result without
// running `on_ok`.
TEST_F(HeadlessDialogs, CancelPathsEndWithTwoAndNoDataExchange) {
    struct Case {
        const char* name;
        std::function<void(LoginDialog&)> act;
    } cases[] = {
        {"Escape", [](LoginDialog& d) { d.handle_key(DialogKey::escape); }},
        {"close box", [](LoginDialog& d) { d.handle_close(); }},
        {"Cancel button", [](LoginDialog& d) { d.handle_button(2); }},
        {"Enter on focused Cancel",
         [](LoginDialog& d) {
             d.set_focus(2);
             d.handle_key(DialogKey::enter);
         }},
    };
    for (const auto& c : cases) {
        LoginDialog d;
        const int result = run_modal_with(d, [&] {
            // Typed first so that a wrongly run exchange would show up in `email`.
            d.handle_text_edited(6000, u"typed");
            c.act(d);
        });
        EXPECT_EQ(result, platform::result_cancel) << c.name;
        EXPECT_EQ(d.ok_count, 0) << c.name;
        EXPECT_EQ(d.email, u"") << c.name << ": cancel must not save the controls";
    }
}

TEST_F(HeadlessDialogs, FocusStartsOnFirstTabStopAndTabSkipsDisabledControls) {
    platform::Dialog d(halves_template());
    ASSERT_TRUE(d.create_modeless());
    EXPECT_EQ(d.focused_control(), 6010) << "group frames and labels take no focus";
    std::vector<int> order;
    // Four controls take part in the round, so the fourth Tab returns to 6010 and the fifth proves
    // that the cycle goes on from there.
    for (int i = 0; i < 5; ++i) {
        d.handle_key(DialogKey::tab);
        order.push_back(d.focused_control());
    }
    EXPECT_EQ(order, (std::vector<int>{6018, 6025, 6020, 6010, 6018}));
    // The request is ignored and the focus stays where the last Tab left it.
    d.set_focus(6012); // disabled
    EXPECT_EQ(d.focused_control(), 6018);
    d.enable_control(6018, false);
    EXPECT_EQ(d.focused_control(), 0) << "a disabled control cannot keep the focus";
}

TEST_F(HeadlessDialogs, EnterWithoutDefaultButtonSendsIdOkAndDisabledDefaultIsIgnored) {
    struct Halves : platform::Dialog {
        std::vector<int> commands;
        Halves() : Dialog(halves_template()) {}
        // Does not call the base class, so the OK command is recorded without ending the dialog.
        void on_command(int id) override { commands.push_back(id); }
    } d;
    ASSERT_TRUE(d.create_modeless());
    d.handle_key(DialogKey::enter);
    // The template has no default button, and Enter then stands for id 1.
    EXPECT_EQ(d.commands, std::vector<int>{1});

    LoginDialog login;
    ASSERT_TRUE(login.create_modeless());
    login.set_focus(6000);
    login.enable_control(1, false);
    login.handle_key(DialogKey::enter);
    EXPECT_TRUE(login.commands.empty()) << "a disabled default button is not pressed";
}

// A click anywhere that no enabled input control takes reaches the dialog.
struct ClickDialog : platform::Dialog {
    // Recorded in client coordinates. The test below follows the running count: each click that no
    // control takes adds one, and the others leave it unchanged.
    std::vector<std::pair<int, int>> mouse_ups;
    std::vector<int> commands;
    ClickDialog() : Dialog(halves_template()) {}
    void on_left_button_up(int x, int y) override { mouse_ups.emplace_back(x, y); }
    void on_command(int id) override { commands.push_back(id); }
};

TEST_F(HeadlessDialogs, ClickOnDisabledControlReachesMouseUpButEnabledControlsTakeTheirs) {
    ClickDialog d;
    ASSERT_TRUE(d.create_modeless());
    // The middle of a control, where a click is certain to fall inside it.
    const auto centre = [&](int id) {
        auto r = d.control_rect_in_client(id);
        return std::pair{r.x + r.width / 2, r.y + r.height / 2};
    };
    auto [dx, dy] = centre(6012); // disabled edit
    d.handle_click(dx, dy);
    ASSERT_EQ(d.mouse_ups.size(), 1u);
    EXPECT_EQ(d.mouse_ups[0], std::pair(dx, dy));

    auto [bx, by] = centre(6021); // disabled button: no command, mouse-up instead
    d.handle_click(bx, by);
    EXPECT_EQ(d.mouse_ups.size(), 2u);
    EXPECT_TRUE(d.commands.empty());

    auto [lx, ly] = centre(6035); // a label is transparent to the mouse
    d.handle_click(lx, ly);
    EXPECT_EQ(d.mouse_ups.size(), 3u);

    auto [ex, ey] = centre(6018); // enabled edit: takes the click and the focus
    d.handle_click(ex, ey);
    EXPECT_EQ(d.mouse_ups.size(), 3u);
    EXPECT_EQ(d.focused_control(), 6018);

    auto [px, py] = centre(6020); // enabled button: pressed
    d.handle_click(px, py);
    EXPECT_EQ(d.commands, std::vector<int>{6020});
    EXPECT_EQ(d.mouse_ups.size(), 3u);

    // Counts neither as a mouse-up nor as a command, although no control took it.
    d.handle_click(-5, 10); // outside the client area
    EXPECT_EQ(d.mouse_ups.size(), 3u);
}

TEST_F(HeadlessDialogs, LinkOpensItsAddressWithoutReachingTheDialogsCode) {
    ClickDialog d;
    ASSERT_TRUE(d.create_modeless());
    // Once a link has an address, pressing it opens that address instead of sending a command. The
    // headless backend records the address, so the test can read it back.
    d.set_link_url(6025, "https://example.test/member/MemberForgotPassword.aspx");
    d.handle_button(6025);
    EXPECT_EQ(platform::headless::opened_urls(),
              std::vector<std::string>{"https://example.test/member/MemberForgotPassword.aspx"});
    EXPECT_TRUE(d.commands.empty());
}

TEST_F(HeadlessDialogs, ModelessDialogEndsHiddenAndIsGoneAfterDestroy) {
    LoginDialog d;
    ASSERT_TRUE(d.create_modeless(0, true));
    EXPECT_TRUE(d.is_visible());
    EXPECT_FALSE(d.create_modeless()) << "a second window for one dialog";
    EXPECT_EQ(platform::Dialog::live_dialogs(), std::vector<platform::Dialog*>{&d});
    // Ending a modeless dialog hides it and stores the result but keeps the window; the owner
    // still has to call `destroy_window`, and until then the dialog counts as live.
    d.end_dialog(0);
    EXPECT_FALSE(d.is_visible());
    EXPECT_EQ(d.result(), 0);
    d.destroy_window();
    EXPECT_TRUE(platform::Dialog::live_dialogs().empty());
    d.destroy_window(); // idempotent
}

// A modeless dialog that ends itself on a registered message, like a
// connection-check dialog.
struct EndOnMessage : platform::Dialog {
    // Registered by name, so the number is not fixed; tests read it from the object.
    platform::MessageId end_message = platform::register_window_message("UI_TEST_END");
    int handled = 0;
    EndOnMessage() : Dialog(login_template()) {}
    bool on_message(platform::MessageId m, platform::WParam, platform::LParam) override {
        // Returning false marks the message as not handled here.
        if (m != end_message)
            return false;
        ++handled;
        end_dialog(0);
        return true;
    }
};

TEST_F(HeadlessDialogs, PostedMessageEndsLiveDialogAndIsDroppedForADeadOne) {
    auto d = std::make_unique<EndOnMessage>();
    ASSERT_TRUE(d->create_modeless());
    ASSERT_TRUE(platform::post_message(d->handle(), d->end_message, 0, 0));
    // Posting only queues the message, so the queue has to be pumped; the two seconds bound the
    // wait if it does not arrive.
    ASSERT_TRUE(platform::pump_until([&] { return d->handled == 1; }, 2000ms));
    EXPECT_EQ(d->result(), 0);

    // Posted while alive, delivered after the dialog object is gone: dropped.
    const auto handle = d->handle();
    // Copied out, like the handle, because the object is gone when the message comes up for
    // delivery.
    const auto message = d->end_message;
    ASSERT_TRUE(platform::post_message(handle, message, 0, 0));
    d.reset();
    // The return value counts delivered messages: the queued one is discarded because its handle
    // no longer belongs to a live dialog.
    EXPECT_EQ(platform::drain_posted_messages(), 0u);
}

TEST_F(HeadlessDialogs, ModalLoopStillRunsPostsFromOtherDialogs) {
    // A modeless dialog made before a modal one still gets its messages while the
    // modal loop runs (the connection check shown over a login dialog).
    EndOnMessage progress;
    ASSERT_TRUE(progress.create_modeless(0, true));
    LoginDialog login;
    const int result = run_modal_with(login, [&] {
        platform::post_message(progress.handle(), progress.end_message, 0, 0);
        // Queued from within the script, behind the message to `progress`, so that message is
        // delivered before the login dialog ends.
        platform::post_unbound_task([&] { login.end_dialog(7); });
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(progress.handled, 1);
}

TEST_F(HeadlessDialogs, ModalLoopGivesUpAfterTheHeadlessDeadline) {
    platform::headless::set_modal_deadline(50ms);
    LoginDialog d;
    // Nothing ends this dialog, so the deadline does. The failure result differs from OK and
    // Cancel, and the window is destroyed as after a normal end.
    EXPECT_EQ(d.do_modal(), platform::result_failed);
    EXPECT_FALSE(d.has_native_window());
}

TEST_F(HeadlessDialogs, InitHookMayEndTheDialogBeforeItIsShown) {
    struct EndsAtInit : platform::Dialog {
        EndsAtInit() : Dialog(login_template()) {}
        bool on_init_dialog() override {
            Dialog::on_init_dialog();
            // The result is already set when creation finishes, so `do_modal` returns 5 without
            // showing the window or waiting for input.
            end_dialog(5);
            return true;
        }
    } d;
    EXPECT_EQ(d.do_modal(), 5);
    EXPECT_FALSE(d.is_visible());
}

} // namespace
