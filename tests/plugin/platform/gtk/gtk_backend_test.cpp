#include "platform/bridge.h"
#include "platform/dialog.h"
#include "platform/html_view.h"
#include "platform/list_view.h"
#include "tests/plugin/platform/ui_test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <webkit2/webkit2.h>

namespace {

using namespace std::chrono_literals;

class GtkEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Synthesised pointer events reach GTK only as core X events.
        setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
        platform::use_gtk_backend();
    }
};
const auto* const gtk_environment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s) {
    return platform::backend().run_until(done, deadline);
}

std::string narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

struct ClickDialog : platform::Dialog {
    std::vector<std::pair<int, int>> mouse_ups;
    std::vector<int> commands;
    explicit ClickDialog(platform::DialogTemplate t) : Dialog(std::move(t)) {}
    void on_left_button_up(int x, int y) override { mouse_ups.emplace_back(x, y); }
    void on_command(int id) override { commands.push_back(id); }
};

TEST(GtkDialog, ControlsShowAtTheirDialogUnitPositions) {
    ClickDialog d(ui_test::login_template());
    ASSERT_TRUE(d.create_modeless(0, true));
    auto* window = GTK_WIDGET(d.native_toplevel());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));

    // Every control widget sits where its template puts it, converted with the
    // dialog font's metrics, and is at least as large as its converted size.
    std::map<int, GtkWidget*> widgets;
    std::function<void(GtkWidget*)> collect = [&](GtkWidget* w) {
        if (int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "qv-control-id")))
            widgets[id] = w;
        if (GTK_IS_CONTAINER(w) && !GTK_IS_BUTTON(w)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList* l = children; l; l = l->next)
                collect(GTK_WIDGET(l->data));
            g_list_free(children);
        }
    };
    collect(window);
    ASSERT_EQ(widgets.size(), d.controls().size());
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_allocated_width(widgets[6000]) > 1; }));
    const auto metrics = platform::backend().dialog_font_metrics("MS Shell Dlg", 8);
    EXPECT_GT(metrics.average_char_width, 2);
    EXPECT_GT(metrics.char_height, 6);
    for (const auto& c : d.controls()) {
        GtkAllocation a;
        gtk_widget_get_allocation(widgets[c.templ.id], &a);
        const auto expected =
            platform::dialog_units_to_pixels(c.templ.x, c.templ.y, c.templ.cx, c.templ.cy, metrics);
        EXPECT_EQ(c.rect, expected);
        EXPECT_EQ(a.x, c.rect.x) << "control " << c.templ.id;
        EXPECT_EQ(a.y, c.rect.y) << "control " << c.templ.id;
        EXPECT_GE(a.width, c.rect.width) << "control " << c.templ.id;
        EXPECT_GE(a.height, c.rect.height) << "control " << c.templ.id;
    }
    // A model change shows in the widget.
    d.set_control_text(6000, u"shown@example.test");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widgets[6000])), "shown@example.test");
    d.enable_control(6001, false);
    EXPECT_FALSE(gtk_widget_get_sensitive(widgets[6001]));
    d.destroy_window();
}

// The widgets of a dialog's controls by id.
std::map<int, GtkWidget*> control_widgets(GtkWidget* window) {
    std::map<int, GtkWidget*> widgets;
    std::function<void(GtkWidget*)> collect = [&](GtkWidget* w) {
        if (int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "qv-control-id")))
            widgets[id] = w;
        if (GTK_IS_CONTAINER(w) && !GTK_IS_BUTTON(w)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList* l = children; l; l = l->next)
                collect(GTK_WIDGET(l->data));
            g_list_free(children);
        }
    };
    collect(window);
    return widgets;
}

// A window's rectangle on the screen (its client area).
platform::Rect screen_rect(GtkWidget* widget) {
    int x = 0, y = 0;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &x, &y);
    if (!gtk_widget_is_toplevel(widget)) {
        x += a.x;
        y += a.y;
    }
    return platform::Rect{x, y, a.width, a.height};
}

bool overlaps(const platform::Rect& a, const platform::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

bool contains(const platform::Rect& outer, const platform::Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// A panel without a caption shown over the dialog that owns it (the connection
// check over the login dialog) leaves none of that dialog's controls
// half-hidden: each is wholly covered or wholly clear, and the panel's own text
// lies within it.
TEST(GtkDialog, ACaptionlessPanelOverItsOwnerDialogHalfHidesNoneOfItsControls) {
    using platform::ControlKind;
    platform::DialogTemplate panel_template;
    panel_template.id = 6017;
    panel_template.cx = 164, panel_template.cy = 54;
    panel_template.style = platform::dialog_popup | platform::dialog_visible |
                           platform::dialog_system_menu | platform::dialog_modal_frame |
                           platform::dialog_centre;
    panel_template.controls = {ui_test::control(
        6041, ControlKind::label, u"Checking Internet connection...", 29, 21, 114, 14)};
    for (const auto& owner_template : {ui_test::login_template(), ui_test::halves_template()}) {
        SCOPED_TRACE(owner_template.id);
        ClickDialog owner(owner_template);
        ASSERT_TRUE(owner.create_modeless(0, true));
        auto* owner_window = GTK_WIDGET(owner.native_toplevel());
        ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(owner_window); }));
        ClickDialog panel(panel_template);
        ASSERT_TRUE(panel.create_modeless(owner.handle(), true));
        auto* panel_window = GTK_WIDGET(panel.native_toplevel());
        ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(panel_window); }));
        // Placed and drawn once the window system has had its turn.
        const auto settle = std::chrono::steady_clock::now() + 300ms;
        run_until([&] { return std::chrono::steady_clock::now() > settle; }, 1s);

        const platform::Rect covered = screen_rect(panel_window);
        const auto panel_widgets = control_widgets(panel_window);
        ASSERT_EQ(panel_widgets.count(6041), 1u);
        EXPECT_TRUE(contains(covered, screen_rect(panel_widgets.at(6041))));
        EXPECT_TRUE(overlaps(covered, screen_rect(owner_window))) << "the panel stands apart";
        for (const auto& [id, widget] : control_widgets(owner_window)) {
            const platform::Rect r = screen_rect(widget);
            EXPECT_TRUE(contains(covered, r) || !overlaps(covered, r))
                << "control " << id << " at " << r.x << "," << r.y << " " << r.width << "x"
                << r.height << " is half under the panel at " << covered.x << "," << covered.y
                << " " << covered.width << "x" << covered.height;
        }
        panel.destroy_window();
        owner.destroy_window();
    }
}

// The sign-up dialog's links beside its buttons, in either language: each
// link's widget, as drawn and as the automation reports it, keeps clear of the
// button beside it (no overlap, not touching).
TEST(GtkDialog, ALinkBesideAButtonKeepsClearOfItInEitherLanguage) {
    using platform::ControlKind;
    platform::DialogTemplate t;
    t.id = 6007;
    t.caption = u"Sign up";
    t.cx = 320, t.cy = 180;
    t.style = platform::dialog_caption | platform::dialog_modal_frame;
    t.controls = {
        ui_test::control(6020, ControlKind::push_button, u"", 86, 154, 50, 14),
        ui_test::control(6021, ControlKind::push_button, u"", 249, 154, 50, 14),
        ui_test::control(6025, ControlKind::link, u"", 14, 156, 64, 14),
        ui_test::control(6026, ControlKind::link, u"", 169, 157, 63, 12),
    };
    struct Texts {
        const char* language;
        std::u16string trouble, login, why, sign_up;
    };
    const Texts languages[] = {
        {"en", u"Login trouble?", u"Login", u"Why sign up?", u"Sign Up"},
        {"de", u"Anmeldeprobleme?", u"Anmelden", u"Warum registrieren?", u"Registrieren"},
    };
    for (const Texts& texts : languages) {
        SCOPED_TRACE(texts.language);
        ClickDialog d(t);
        ASSERT_TRUE(d.create_modeless(0, true));
        d.set_control_text(6025, texts.trouble);
        d.set_control_text(6020, texts.login);
        d.set_control_text(6026, texts.why);
        d.set_control_text(6021, texts.sign_up);
        auto* window = GTK_WIDGET(d.native_toplevel());
        ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
        const auto settle = std::chrono::steady_clock::now() + 200ms;
        run_until([&] { return std::chrono::steady_clock::now() > settle; }, 1s);
        const auto shown = nlohmann::json::parse(
            platform::bridge_command(nlohmann::json{{"op", "list_dialogs"}}.dump()));
        std::map<int, nlohmann::json> drawn;
        for (const auto& dialog : shown["dialogs"])
            if (dialog["window"] == d.handle())
                for (const auto& c : dialog["controls"])
                    if (c.contains("drawn"))
                        drawn[c["id"].get<int>()] = c["drawn"];
        ASSERT_EQ(drawn.size(), 4u) << shown.dump();
        for (const auto& [link, button] : {std::pair{6025, 6020}, std::pair{6026, 6021}}) {
            const auto& l = drawn[link];
            const auto& b = drawn[button];
            EXPECT_LT(l["x"].get<int>() + l["width"].get<int>(), b["x"].get<int>())
                << "link " << link << " " << l.dump() << " reaches button " << button << " "
                << b.dump();
            // The automation's rectangle is the widget's own.
            const platform::Rect own = screen_rect(control_widgets(window).at(link));
            EXPECT_EQ(own.width, l["width"].get<int>());
        }
        d.destroy_window();
    }
}

// "&" in a template's captions marks the mnemonic as the class library draws it:
// the letter after it is underlined and Alt with it acts (a button is pressed, a
// label moves the focus to the control after it), "&&" is a literal "&", and a
// "_" of the text stays a "_".
TEST(GtkDialog, AmpersandsInCaptionsAreMnemonics) {
    using platform::ControlKind;
    platform::DialogTemplate t;
    t.id = 7100;
    t.caption = u"Mnemonics";
    t.cx = 200, t.cy = 90;
    t.style = platform::dialog_modal_frame | platform::dialog_system_menu;
    t.controls = {
        ui_test::control(6035, ControlKind::label, u"&Email", 10, 10, 40, 8),
        ui_test::control(6000, ControlKind::edit, u"", 55, 8, 130, 14, platform::style_tabstop),
        ui_test::control(6036, ControlKind::label, u"my_name", 10, 28, 40, 8),
        ui_test::control(6001, ControlKind::edit, u"", 55, 26, 130, 14, platform::style_tabstop),
        ui_test::control(6005, ControlKind::auto_checkbox, u"Keep && &remember", 10, 44, 123, 10,
                         platform::style_tabstop),
        ui_test::control(1, ControlKind::default_push_button, u"&Login", 74, 66, 50, 14,
                         platform::style_tabstop),
        ui_test::control(2, ControlKind::push_button, u"Cancel", 126, 66, 50, 14,
                         platform::style_tabstop),
    };
    ClickDialog d(t);
    ASSERT_TRUE(d.create_modeless(0, true));
    auto* window = GTK_WIDGET(d.native_toplevel());
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    auto widgets = control_widgets(window);
    const auto button_label = [&](int id) {
        return std::string(gtk_button_get_label(GTK_BUTTON(widgets[id])));
    };

    struct Shown {
        int id;
        const char* text; ///< what the widget is given
        guint mnemonic;   ///< the key that acts, or GDK_KEY_VoidSymbol
    };
    const Shown shown[] = {
        {6035, "_Email", GDK_KEY_e},           {6036, "my__name", GDK_KEY_VoidSymbol},
        {6005, "Keep & _remember", GDK_KEY_r}, {1, "_Login", GDK_KEY_l},
        {2, "Cancel", GDK_KEY_VoidSymbol},
    };
    for (const auto& s : shown) {
        SCOPED_TRACE(s.id);
        GtkWidget* w = widgets[s.id];
        GtkLabel* label = GTK_IS_LABEL(w) ? GTK_LABEL(w) : GTK_LABEL(gtk_bin_get_child(GTK_BIN(w)));
        if (GTK_IS_BUTTON(w)) {
            EXPECT_EQ(button_label(s.id), s.text);
            EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(w)));
        } else {
            EXPECT_STREQ(gtk_label_get_label(label), s.text);
            EXPECT_TRUE(gtk_label_get_use_underline(label));
        }
        EXPECT_EQ(gtk_label_get_mnemonic_keyval(label), s.mnemonic);
    }
    EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(widgets[6035])), widgets[6000])
        << "a label's mnemonic moves to the control after it";

    // Alt with the letter, as the keyboard sends it.
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    const auto alt = [&](guint key) {
        return gdk_test_simulate_key(gdk_window, -1, -1, key, GDK_MOD1_MASK, GDK_KEY_PRESS) &&
               gdk_test_simulate_key(gdk_window, -1, -1, key, GDK_MOD1_MASK, GDK_KEY_RELEASE);
    };
    d.set_focus(6001);
    ASSERT_TRUE(alt(GDK_KEY_e));
    EXPECT_TRUE(run_until([&] { return d.focused_control() == 6000; }));
    ASSERT_TRUE(alt(GDK_KEY_l));
    EXPECT_TRUE(run_until([&] { return !d.commands.empty(); }));
    EXPECT_EQ(d.commands, std::vector<int>{1});

    // A caption set later is drawn the same way.
    d.set_control_text(1, u"Sign &in");
    EXPECT_EQ(button_label(1), "Sign _in");
    d.destroy_window();
}

TEST(GtkDialog, PostedMessagesAreDeliveredByTheMainLoop) {
    struct Target : platform::Dialog {
        int got = 0;
        Target() : Dialog(ui_test::login_template()) {}
        bool on_message(platform::MessageId, platform::WParam, platform::LParam) override {
            ++got;
            return true;
        }
    } d;
    ASSERT_TRUE(d.create_modeless());
    const auto msg = platform::register_window_message("GTK_TEST_POST");
    std::thread worker([&] { platform::post_message(d.handle(), msg, 0, 0); });
    worker.join();
    // Only the GTK main loop runs here; the waker must have scheduled the drain.
    EXPECT_TRUE(run_until([&] { return d.got == 1; }));
}

TEST(GtkDialog, ReleaseOverDisabledControlReachesTheDialogButEnabledControlsKeepTheirs) {
    ClickDialog d(ui_test::halves_template());
    ASSERT_TRUE(d.create_modeless(0, true));
    auto* window = GTK_WIDGET(d.native_toplevel());
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    const auto centre = [&](int id) {
        const auto r = d.control_rect_in_client(id);
        return std::pair{r.x + r.width / 2, r.y + r.height / 2};
    };
    // Real pointer events through the X server: first on the enabled login e-mail,
    // then on the disabled name field of the other half.
    const auto [ex, ey] = centre(6010);
    const auto [nx, ny] = centre(6012);
    ASSERT_TRUE(
        gdk_test_simulate_button(gdk_window, ex, ey, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
    ASSERT_TRUE(
        gdk_test_simulate_button(gdk_window, ex, ey, 1, GdkModifierType(0), GDK_BUTTON_RELEASE));
    ASSERT_TRUE(
        gdk_test_simulate_button(gdk_window, nx, ny, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
    ASSERT_TRUE(
        gdk_test_simulate_button(gdk_window, nx, ny, 1, GdkModifierType(0), GDK_BUTTON_RELEASE));
    ASSERT_TRUE(run_until([&] { return !d.mouse_ups.empty(); }));
    ASSERT_EQ(d.mouse_ups.size(), 1u) << "the enabled edit's click reached the dialog";
    EXPECT_NEAR(d.mouse_ups[0].first, nx, 1);
    EXPECT_NEAR(d.mouse_ups[0].second, ny, 1);
    d.destroy_window();
}

// The group frame as it is painted: the X server's picture of the dialog, and the
// frame's lines are looked for where they must be and must not be.
TEST(GtkDialog, GroupFrameLineRunsThroughTheCaptionsMiddleAndBreaksBehindIt) {
    ClickDialog d(ui_test::halves_template());
    ASSERT_TRUE(d.create_modeless(0, true));
    d.set_control_bold(6030, true);
    auto* window = GTK_WIDGET(d.native_toplevel());
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    // Laid out: the fixed layout has placed the frame at its size.
    const platform::Rect f = d.control_rect_in_client(6030);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_allocated_width(window) >= f.x + f.width; }));
    // What the X server shows, taken again until the frame has painted.
    GdkPixbuf* shot = nullptr;
    const auto take = [&] {
        if (shot)
            g_object_unref(shot);
        shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, f.x + f.width + 4,
                                          f.y + f.height + 4);
        return shot != nullptr;
    };
    const auto pixel = [&](int x, int y) {
        const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                          x * gdk_pixbuf_get_n_channels(shot);
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    };

    // The caption's band: its height measured as the frame measures it, in bold.
    PangoLayout* layout = gtk_widget_create_pango_layout(window, "Login");
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    int caption_w = 0, caption_h = 0;
    pango_layout_get_pixel_size(layout, &caption_w, &caption_h);
    g_object_unref(layout);

    const int top = f.y + (caption_h + 1) / 2;
    ASSERT_TRUE(run_until([&] { return take() && pixel(f.x, f.y + f.height / 2) != pixel(1, 1); }))
        << "the frame never painted";
    const std::uint32_t background = pixel(1, 1);
    const int middle_y = f.y + f.height / 2;
    EXPECT_NE(pixel(f.x + 4, top), background) << "the top line left of the caption";
    EXPECT_EQ(pixel(f.x + 9, top), background) << "the gap before the caption's text";
    EXPECT_EQ(pixel(f.x + 8 + caption_w + 5, top), background) << "the gap after it";
    EXPECT_NE(pixel(f.x + 8 + caption_w + 10, top), background) << "the top line after it";
    EXPECT_EQ(pixel(f.x + 4, top - 2), background) << "only one line at the top";
    EXPECT_NE(pixel(f.x, middle_y), background) << "the left edge";
    EXPECT_NE(pixel(f.x + f.width - 1, middle_y), background) << "the right edge";
    EXPECT_NE(pixel(f.x + f.width / 2, f.y + f.height - 1), background) << "the bottom edge";
    EXPECT_EQ(pixel(f.x + 4, middle_y), background) << "the inside is not painted over";
    bool caption_drawn = false;
    for (int x = f.x + 11; x < f.x + 11 + caption_w; ++x)
        caption_drawn = caption_drawn || pixel(x, top) != background;
    EXPECT_TRUE(caption_drawn) << "the caption's text lies across the line's height";
    g_object_unref(shot);
    d.destroy_window();
}

TEST(GtkDialog, AutomationThreadDrivesAModalDialogThroughTheBridge) {
    struct Login : platform::Dialog {
        std::u16string email;
        Login() : Dialog(ui_test::login_template()) {}
        void do_data_exchange(platform::DataExchange& dx) override {
            platform::ddx_text(dx, 6000, email);
        }
    } d;
    // The host's automation runs on its own thread; every command it sends has to
    // be carried into the modal loop by the GTK main context.
    std::thread automation([&] {
        const auto call = [](const nlohmann::json& cmd) {
            return nlohmann::json::parse(platform::bridge_command(cmd.dump()));
        };
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (call({{"op", "list_dialogs"}})["dialogs"].empty() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        call({{"op", "set_text"},
              {"window", d.handle()},
              {"control", 6000},
              {"text", "modal@example.test"}});
        call({{"op", "press_key"}, {"window", d.handle()}, {"key", "Return"}});
    });
    const int result = d.do_modal();
    automation.join();
    EXPECT_EQ(result, platform::result_ok);
    EXPECT_EQ(d.email, u"modal@example.test");
}

// A CA and a server certificate for `names` (127.0.0.1 and localhost unless
// told otherwise) made with the openssl tool.
struct TestPki {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_pki_" + std::to_string(getpid()));
    bool ok = false;
    explicit TestPki(const std::string& names = "IP:127.0.0.1,DNS:localhost") {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "ext.cnf") << "subjectAltName=" << names
                                       << "\n"
                                          "basicConstraints=CA:FALSE\n"
                                          "extendedKeyUsage=serverAuth\n";
        const std::string d = dir.string();
        const std::string script =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
            "-subj '/CN=Quarvel Test CA' -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
            "-subj '/CN=127.0.0.1' && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-out server.pem -days 2 -extfile ext.cnf";
        ok = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
    ~TestPki() { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
};

// The host's tab: a real toplevel with a box the browser goes into.
struct HostTab {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    ui_test::FakeHostWindow host;
    HostTab() {
        gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
        gtk_container_add(GTK_CONTAINER(window), box);
        host.native_container = box;
        gtk_widget_show_all(window);
    }
    ~HostTab() {
        host.destroy();
        gtk_widget_destroy(window);
    }
};

// The browser widget inside a window, found through its containers.
WebKitWebView* find_web_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget))
        return WEBKIT_WEB_VIEW(widget);
    WebKitWebView* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l && !found; l = l->next)
            found = find_web_view(GTK_WIDGET(l->data));
        g_list_free(children);
    }
    return found;
}

struct Browser : platform::HtmlView {
    std::vector<std::string> before, complete;
    std::vector<platform::LoadFailure> failed;
    std::vector<std::string> reports; ///< both kinds in the order they came
    void on_before_navigate(const std::u16string& url) override {
        before.push_back(narrow(url));
        reports.push_back("before " + before.back());
    }
    void on_navigate_complete(const std::u16string& url) override {
        complete.push_back(narrow(url));
        reports.push_back("complete " + complete.back());
    }
    void on_navigate_failed(const platform::LoadFailure& failure) override {
        failed.push_back(failure);
    }
};

struct BrowserView : platform::View {
    Browser browser;
    void pre_subclass() override { browser.create(*this, 292930); }
};

class GtkBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        tab = std::make_unique<HostTab>();
        view = new BrowserView;
        ASSERT_TRUE(view->subclass_host_window(&tab->host));
    }
    void TearDown() override { tab.reset(); } // the host's destruction deletes the view
    std::unique_ptr<HostTab> tab;
    BrowserView* view = nullptr;
};

TEST_F(GtkBrowser, LoadsALocalFileAndReportsItsAddress) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("qv_gtk_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "transfer.html";
    std::ofstream(file) << "<html><body>waiting</body></html>";
    view->browser.navigate(std::u16string(file.u16string()));
    ASSERT_TRUE(run_until([&] { return !view->browser.complete.empty(); }));
    const std::string expected = "file://" + file.string();
    EXPECT_EQ(view->browser.complete, std::vector<std::string>{expected});
    ASSERT_FALSE(view->browser.before.empty());
    EXPECT_EQ(view->browser.before.front(), expected);
    std::filesystem::remove_all(dir);
}

// A kept browser loads an empty page while it waits, never reported: the view
// that takes it hears of its own first page exactly once, whether the browser
// stood when the view took it or was still loading.
TEST(GtkKeptBrowser, TheViewsFirstPageIsReportedOnceWhetherTheBrowserStoodOrNot) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("qv_gtk_kept_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "transfer.html";
    std::ofstream(file) << "<html><body><p>waiting</p></body></html>";
    const std::string address = "file://" + file.string();
    for (const bool wait_until_it_stands : {true, false}) {
        SCOPED_TRACE(wait_until_it_stands ? "kept browser standing" : "kept browser loading");
        platform::keep_spare_browser(true);
        ASSERT_TRUE(platform::has_spare_browser());
        // The browser starts once the main loop is idle.
        if (wait_until_it_stands)
            run_until([] { return false; }, 1500ms);
        else
            run_until([] { return false; }, 1ms);
        auto tab = std::make_unique<HostTab>();
        auto* view = new BrowserView;
        ASSERT_TRUE(view->subclass_host_window(&tab->host));
        EXPECT_FALSE(platform::has_spare_browser()) << "the view took the kept browser";
        view->browser.navigate(file.u16string());
        ASSERT_TRUE(run_until([&] { return !view->browser.complete.empty(); }));
        run_until([] { return false; }, 300ms); // nothing more comes
        EXPECT_EQ(view->browser.reports,
                  (std::vector<std::string>{"before " + address, "complete " + address}));
        tab.reset(); // the host's destruction deletes the view
    }
    platform::keep_spare_browser(false);
    std::filesystem::remove_all(dir);
}

// A loopback HTTP server on a free port, stopped when the test ends.
struct LocalServer {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    LocalServer() {
        server.Get("/start", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/final.html");
        });
        server.Get("/final.html", [this](const httplib::Request&, httplib::Response& res) {
            ++final_requests;
            res.set_content("<html><head><title>final</title></head><body>done</body></html>",
                            "text/html");
        });
        // A form that sends itself as a POST once its page stands.
        server.Get("/form.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><form method='post' action='/posted'>"
                            "<input name='answer' value='yes'></form>"
                            "<script>document.forms[0].submit();</script></body></html>",
                            "text/html");
        });
        server.Post("/posted", [this](const httplib::Request&, httplib::Response& res) {
            ++posted_posts;
            res.set_content("<html><head><title>posted</title></head></html>", "text/html");
        });
        server.Get("/posted", [this](const httplib::Request&, httplib::Response& res) {
            ++posted_gets;
            res.set_content("<html><head><title>posted by GET</title></head></html>", "text/html");
        });
        server.Get("/alert.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><script>alert('blocked?');"
                            "document.title='after alert';</script></body></html>",
                            "text/html");
        });
        // Answers only once released (or after five seconds), so a load of it
        // stays in flight as long as a test needs.
        server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            slow_requested = true;
            for (int i = 0; i < 100 && !release_slow; ++i)
                std::this_thread::sleep_for(50ms);
            res.set_content("<html><head><title>slow</title></head></html>", "text/html");
        });
        server.Get("/first.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>first</title></head></html>", "text/html");
        });
        server.set_keep_alive_max_count(1); // no idle connection holds up stop()
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~LocalServer() {
        release_slow = true;
        server.stop();
        thread.join();
    }
    std::atomic<int> final_requests{0};
    std::atomic<int> posted_posts{0};
    std::atomic<int> posted_gets{0};
    std::atomic<bool> slow_requested{false};
    std::atomic<bool> release_slow{false};
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

TEST_F(GtkBrowser, ServerRedirectReportsBothAddressesAndCompletesOnTheTarget) {
    LocalServer server;
    ASSERT_GT(server.port, 0);
    const std::string start = server.url("/start"), final_url = server.url("/final.html");
    view->browser.navigate(std::u16string(start.begin(), start.end()));
    ASSERT_TRUE(run_until([&] { return !view->browser.complete.empty(); }));
    EXPECT_EQ(view->browser.before, (std::vector<std::string>{start, final_url}));
    EXPECT_EQ(view->browser.complete, std::vector<std::string>{final_url});
    EXPECT_EQ(narrow(view->browser.current_url()), final_url);

    // The bridge reads the page through the same view.
    const auto answer = nlohmann::json::parse(platform::bridge_command(nlohmann::json{
        {"op", "run_script"},
        {"window", view->browser.handle()},
        {"script", "document.title"}}.dump()));
    EXPECT_EQ(answer, (nlohmann::json{{"ok", true}, {"result", "final"}}));
}

TEST_F(GtkBrowser, LoadCutShortByTheNextNavigationCompletesOnlyTheNextPage) {
    LocalServer server;
    const std::string slow = server.url("/slow"), final_url = server.url("/final.html");
    view->browser.navigate(std::u16string(slow.begin(), slow.end()));
    ASSERT_TRUE(run_until([&] { return server.slow_requested.load(); }));
    // The slow page is still loading when the view is sent on, as a session tab
    // is sent from its waiting page to the signing page.
    view->browser.navigate(std::u16string(final_url.begin(), final_url.end()));
    std::string title;
    ASSERT_TRUE(run_until([&] {
        if (view->browser.complete.empty())
            return false;
        if (title.empty())
            view->browser.run_script("document.title", [&](bool, std::string t) { title = t; });
        return !title.empty();
    }));
    // The first completion reported is the next page's, once it stands.
    EXPECT_EQ(title, "final");
    EXPECT_EQ(view->browser.complete, std::vector<std::string>{final_url});
}

TEST_F(GtkBrowser, PageThatEndsAsTheNextIsAskedForCompletesUnderItsOwnAddress) {
    LocalServer server;
    const std::string first = server.url("/first.html"), final_url = server.url("/final.html");
    WebKitWebView* web = find_web_view(tab->window);
    ASSERT_NE(web, nullptr);
    // Once the first page stands, the UI thread is busy for a while (the page
    // ends in the browser meanwhile) and then asks for the next page, before
    // it has heard of the first one's end: as a session tab's waiting page
    // ends just as the worker sends the tab on to the signing page.
    struct Next {
        Browser* browser;
        std::u16string address;
        bool sent = false;
    } next{&view->browser, std::u16string(final_url.begin(), final_url.end())};
    const gulong watch = g_signal_connect(
        web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Next* next) {
            if (event != WEBKIT_LOAD_COMMITTED || next->sent)
                return;
            next->sent = true;
            std::this_thread::sleep_for(500ms);
            next->browser->navigate(next->address);
        }),
        &next);
    view->browser.navigate(std::u16string(first.begin(), first.end()));
    ASSERT_TRUE(run_until([&] {
        return !view->browser.complete.empty() && view->browser.complete.back() == final_url;
    }));
    g_signal_handler_disconnect(web, watch);
    EXPECT_EQ(view->browser.complete, (std::vector<std::string>{first, final_url}));
}

// The first page's answer is accepted, and the next page asked for before the
// browser has heard that the first one stands: it stands and ends before the
// next one's navigation has begun, while the view already names the next page. A warm
// browser's waiting page loads that fast, just as the session's exchanges
// send the tab on to the signing page.
TEST_F(GtkBrowser, PageThatStandsAfterTheNextIsAskedForIsReportedUnderItsOwnAddress) {
    LocalServer server;
    const std::string first = server.url("/first.html"), final_url = server.url("/final.html");
    WebKitWebView* web = find_web_view(tab->window);
    ASSERT_NE(web, nullptr);
    struct Next {
        Browser* browser;
        std::u16string address;
        bool sent = false;
    } next{&view->browser, std::u16string(final_url.begin(), final_url.end())};
    const gulong watch =
        g_signal_connect(web, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, Next* next) -> gboolean {
                             if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || next->sent)
                                 return FALSE;
                             next->sent = true;
                             webkit_policy_decision_use(decision);
                             // The page stands and ends in its web process while this thread
                             // is busy; the browser hears of it only after the next request.
                             std::this_thread::sleep_for(500ms);
                             next->browser->navigate(next->address);
                             return TRUE;
                         }),
                         &next);
    view->browser.navigate(std::u16string(first.begin(), first.end()));
    ASSERT_TRUE(run_until([&] {
        return !view->browser.complete.empty() && view->browser.complete.back() == final_url;
    }));
    g_signal_handler_disconnect(web, watch);
    // Never the next page's end before its start: a session would take that
    // for its signing page shown a second time.
    const std::vector<std::string> in_order = {"before " + first, "complete " + first,
                                               "before " + final_url, "complete " + final_url};
    const std::vector<std::string> cut_short = {"before " + first, "before " + final_url,
                                                "complete " + final_url};
    EXPECT_TRUE(view->browser.reports == in_order || view->browser.reports == cut_short)
        << ::testing::PrintToString(view->browser.reports);
}

TEST_F(GtkBrowser, LoadTheNetworkDropsUnsentIsAskedForAgain) {
    LocalServer server;
    const std::string first = server.url("/first.html"), final_url = server.url("/final.html");
    view->browser.navigate(std::u16string(first.begin(), first.end()));
    ASSERT_TRUE(run_until([&] { return !view->browser.complete.empty(); }));
    WebKitWebView* web = find_web_view(tab->window);
    ASSERT_NE(web, nullptr);
    // The view's network process cancels the next page's request before it
    // is sent (as under load it may): the load fails with a bare I/O
    // cancellation, no navigation having replaced it, and ends.
    GError* dropped =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled");
    gboolean handled = FALSE;
    g_signal_emit_by_name(web, "load-failed", WEBKIT_LOAD_STARTED, final_url.c_str(), dropped,
                          &handled);
    g_error_free(dropped);
    g_signal_emit_by_name(web, "load-changed", WEBKIT_LOAD_FINISHED);
    // Its end is reported only once the page, asked for again, stands.
    int requests_at_end = -1;
    std::string title;
    ASSERT_TRUE(run_until([&] {
        if (view->browser.complete.size() < 2)
            return false;
        if (requests_at_end < 0)
            requests_at_end = server.final_requests;
        if (title.empty())
            view->browser.run_script("document.title", [&](bool, std::string t) { title = t; });
        return !title.empty();
    }));
    EXPECT_EQ(requests_at_end, 1);
    EXPECT_EQ(title, "final");
    EXPECT_EQ(view->browser.complete, (std::vector<std::string>{first, final_url}));
}

// The network process drops a load unsent, as it may under load: the main
// frame's navigation to `address` is decided (the view reports it), its request
// never goes out, and the load fails with a bare I/O cancellation and ends.
// Only the first navigation to the address is dropped.
struct DropUnsent {
    WebKitWebView* web;
    std::string address;
    int dropped = 0;
    gulong handler = 0;
    DropUnsent(WebKitWebView* w, std::string a) : web(w), address(std::move(a)) {
        // After the view's own handler, which has reported the navigation.
        handler = g_signal_connect(web, "decide-policy", G_CALLBACK(&DropUnsent::on_decide), this);
    }
    ~DropUnsent() { g_signal_handler_disconnect(web, handler); }
    static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, DropUnsent* self) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || self->dropped)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || self->address != uri)
            return FALSE;
        ++self->dropped;
        webkit_policy_decision_ignore(decision); // the request never goes out
        g_idle_add(
            +[](gpointer p) -> gboolean {
                auto* me = static_cast<DropUnsent*>(p);
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED,
                                                    "Operation was cancelled");
                gboolean handled = FALSE;
                g_signal_emit_by_name(me->web, "load-failed", WEBKIT_LOAD_STARTED,
                                      me->address.c_str(), error, &handled);
                g_error_free(error);
                g_signal_emit_by_name(me->web, "load-changed", WEBKIT_LOAD_FINISHED);
                return G_SOURCE_REMOVE;
            },
            self);
        return TRUE;
    }
};

// A dropped GET is asked for again as the same navigation: the view hears of it
// once before it loads (a return page posts its message once) and once when it
// stands, and the server gets it once.
TEST_F(GtkBrowser, ADroppedGetIsAskedForAgainAndReportedOnce) {
    LocalServer server;
    const std::string first = server.url("/first.html"), final_url = server.url("/final.html");
    view->browser.navigate(std::u16string(first.begin(), first.end()));
    ASSERT_TRUE(run_until([&] { return !view->browser.complete.empty(); }));
    WebKitWebView* web = find_web_view(tab->window);
    ASSERT_NE(web, nullptr);
    DropUnsent drop(web, final_url);
    view->browser.navigate(std::u16string(final_url.begin(), final_url.end()));
    ASSERT_TRUE(run_until([&] { return view->browser.complete.size() >= 2; }));
    EXPECT_EQ(drop.dropped, 1);
    EXPECT_EQ(server.final_requests, 1);
    EXPECT_EQ(view->browser.before, (std::vector<std::string>{first, final_url}));
    EXPECT_EQ(view->browser.complete, (std::vector<std::string>{first, final_url}));
}

// A dropped POST is not sent again as a GET (its form data would be lost, and a
// GET of a form's target is another request): the load ends as failed, once.
TEST_F(GtkBrowser, ADroppedPostIsReportedFailedNotSentAgainAsAGet) {
    LocalServer server;
    const std::string form = server.url("/form.html"), posted = server.url("/posted");
    WebKitWebView* web = find_web_view(tab->window);
    ASSERT_NE(web, nullptr);
    DropUnsent drop(web, posted);
    view->browser.navigate(std::u16string(form.begin(), form.end()));
    ASSERT_TRUE(run_until([&] { return !view->browser.failed.empty(); }));
    // Anything sent again would have reached the server by the time the view
    // is quiet again.
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(web); }));
    const auto settle = std::chrono::steady_clock::now() + 500ms;
    run_until([&] { return std::chrono::steady_clock::now() > settle; }, 1s);
    EXPECT_EQ(drop.dropped, 1);
    EXPECT_EQ(server.posted_gets, 0);
    EXPECT_EQ(server.posted_posts, 0);
    EXPECT_EQ(view->browser.before, (std::vector<std::string>{form, posted}));
    EXPECT_EQ(view->browser.complete, (std::vector<std::string>{form}));
    ASSERT_EQ(view->browser.failed.size(), 1u);
    EXPECT_EQ(narrow(view->browser.failed[0].url), posted);
    EXPECT_EQ(view->browser.failed[0].certificate_problems, 0u);
}

TEST_F(GtkBrowser, SilentModeSuppressesAlerts) {
    LocalServer server;
    std::vector<nlohmann::json> suppressed;
    platform::set_event_sink([&](const std::string& e) {
        auto j = nlohmann::json::parse(e);
        if (j["event"] == "script_dialog_suppressed")
            suppressed.push_back(j);
    });
    view->browser.set_silent(true);
    const std::string page = server.url("/alert.html");
    view->browser.navigate(std::u16string(page.begin(), page.end()));
    ASSERT_TRUE(run_until([&] { return !view->browser.complete.empty(); }));
    // The script went on past the alert: nobody had to close a dialog.
    std::string title;
    view->browser.run_script("document.title", [&](bool, std::string t) { title = t; });
    ASSERT_TRUE(run_until([&] { return !title.empty(); }));
    EXPECT_EQ(title, "after alert");
    platform::set_event_sink(nullptr);
    ASSERT_EQ(suppressed.size(), 1u);
    EXPECT_EQ(suppressed[0]["kind"], "alert");
    EXPECT_EQ(suppressed[0]["message"], "blocked?");
}

// A script's answer is promised only to a view that is still there: when the
// browser or the whole view ends first, the caller is never called.
TEST_F(GtkBrowser, AScriptWhoseViewEndsFirstNeverAnswers) {
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"the browser window ends", [this] { view->browser.destroy_window(); }},
        {"the host tab and its view end", [this] { tab.reset(); }},
    };
    LocalServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!tab) {
            tab = std::make_unique<HostTab>();
            view = new BrowserView;
            ASSERT_TRUE(view->subclass_host_window(&tab->host));
        }
        const std::string page = server.url("/final.html");
        view->browser.navigate(std::u16string(page.begin(), page.end()));
        ASSERT_TRUE(run_until([&] { return !view->browser.complete.empty(); }));
        auto answered = std::make_shared<bool>(false);
        // Busy for a while in the page, so the answer is still due when the view ends.
        view->browser.run_script("var t = Date.now(); while (Date.now() - t < 300) {} 'late'",
                                 [answered](bool, std::string) { *answered = true; });
        c.end();
        run_until([] { return false; }, std::chrono::milliseconds(1500));
        EXPECT_FALSE(*answered);
    }
}

} // namespace

namespace {

TEST_F(GtkBrowser, HttpsPageLoadsOnlyAfterItsCaIsTrusted) {
    TestPki pki;
    ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
    httplib::SSLServer server(pki.path("server.pem").c_str(), pki.path("server.key").c_str());
    std::atomic<int> requests{0};
    server.Get("/sign.html", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("<html><head><title>signing</title></head></html>", "text/html");
    });
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    struct Stopper {
        httplib::SSLServer& server;
        std::thread& thread;
        ~Stopper() {
            server.stop();
            thread.join();
        }
    } stopper{server, thread};
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/sign.html";
    const std::u16string wide(url.begin(), url.end());

    // Not trusted: the handshake fails and no request reaches the server.
    view->browser.navigate(wide);
    ASSERT_TRUE(run_until([&] { return !view->browser.failed.empty(); }));
    EXPECT_EQ(requests, 0);

    ASSERT_FALSE(platform::trust_ca_file(pki.path("missing.pem")));
    ASSERT_TRUE(platform::trust_ca_file(pki.path("ca.pem")));
    // A fresh tab, so that the first view's error page cannot interfere.
    HostTab second_tab;
    auto* second = new BrowserView;
    ASSERT_TRUE(second->subclass_host_window(&second_tab.host));
    second->browser.navigate(wide);
    std::string title;
    ASSERT_TRUE(run_until([&] {
        if (second->browser.complete.empty())
            return false;
        if (title.empty())
            second->browser.run_script("document.title", [&](bool, std::string t) { title = t; });
        return title == "signing";
    })) << "completed: "
        << second->browser.complete.size() << " title: " << title;
    EXPECT_GE(requests, 1);
    EXPECT_EQ(second->browser.complete.back(), url);
}

// A page whose certificate fails the check ends as failed, once, naming its
// host and what is wrong with the certificate; it never also ends as loaded
// (WebKit's error page that follows is no page of its own).
TEST_F(GtkBrowser, APageWhoseCertificateFailsEndsAsFailedOnceWithTheProblem) {
    struct Case {
        const char* what;
        const char* names; ///< the server certificate's names
        bool trust_its_ca;
        unsigned problem; ///< the problem that must be named
    };
    const Case cases[] = {
        {"issued by a CA nobody trusts", "IP:127.0.0.1,DNS:localhost", false,
         platform::certificate_unknown_issuer},
        {"issued by a trusted CA for another host", "DNS:elsewhere.example", true,
         platform::certificate_wrong_host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPki pki(c.names);
        ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
        if (c.trust_its_ca) {
            ASSERT_TRUE(platform::trust_ca_file(pki.path("ca.pem")));
        }
        httplib::SSLServer server(pki.path("server.pem").c_str(), pki.path("server.key").c_str());
        std::atomic<int> requests{0};
        server.Get("/sign.html", [&](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content("<html><head><title>signing</title></head></html>", "text/html");
        });
        server.set_keep_alive_max_count(1);
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { server.listen_after_bind(); });
        struct Stopper {
            httplib::SSLServer& server;
            std::thread& thread;
            ~Stopper() {
                server.stop();
                thread.join();
            }
        } stopper{server, thread};

        HostTab own_tab;
        auto* own = new BrowserView;
        ASSERT_TRUE(own->subclass_host_window(&own_tab.host));
        std::vector<nlohmann::json> reported;
        platform::set_event_sink([&](const std::string& e) {
            auto j = nlohmann::json::parse(e);
            if (j["event"] == "navigate_complete" || j["event"] == "navigate_failed")
                reported.push_back(j);
        });
        const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/sign.html";
        own->browser.navigate(std::u16string(url.begin(), url.end()));
        ASSERT_TRUE(run_until([&] { return !own->browser.failed.empty(); }))
            << "completed: " << own->browser.complete.size();
        // Whatever else would come (the error page's own end) comes by the
        // time the view is quiet again.
        WebKitWebView* web = find_web_view(own_tab.window);
        ASSERT_NE(web, nullptr);
        ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(web); }));
        const auto settle = std::chrono::steady_clock::now() + 700ms;
        run_until([&] { return std::chrono::steady_clock::now() > settle; }, 2s);
        platform::set_event_sink(nullptr);

        EXPECT_EQ(requests, 0);
        EXPECT_EQ(own->browser.before, std::vector<std::string>{url});
        EXPECT_EQ(own->browser.complete, std::vector<std::string>{});
        ASSERT_EQ(own->browser.failed.size(), 1u);
        const platform::LoadFailure& failure = own->browser.failed[0];
        EXPECT_EQ(narrow(failure.url), url);
        EXPECT_EQ(failure.host, "127.0.0.1");
        EXPECT_TRUE(failure.certificate_problems & c.problem) << failure.certificate_problems;
        if (c.trust_its_ca) { // issued by a CA the view trusts: that is no problem
            EXPECT_FALSE(failure.certificate_problems & platform::certificate_unknown_issuer);
        }
        ASSERT_EQ(reported.size(), 1u) << nlohmann::json(reported).dump();
        EXPECT_EQ(reported[0]["event"], "navigate_failed");
        EXPECT_EQ(reported[0]["url"], url);
        EXPECT_EQ(reported[0]["host"], "127.0.0.1");
        EXPECT_FALSE(reported[0]["certificate"].empty());
    }
}

// The tree view inside a widget, found through its containers.
GtkTreeView* find_tree_view(GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget))
        return GTK_TREE_VIEW(widget);
    GtkTreeView* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l && !found; l = l->next)
            found = find_tree_view(GTK_WIDGET(l->data));
        g_list_free(children);
    }
    return found;
}

struct ListTab : platform::View {
    platform::ListView list;
    void pre_subclass() override { list.create(*this, {{u"Subject", 200}, {u"Status", 100}}); }
};

// Each set of rows is reported on screen once a frame was painted after it
// (never before); the view then holds every row followed by its lines,
// indented, and the selection is kept, whether the rows were all new, the
// same, added after those shown or changed at the top.
TEST(GtkList, EachSetOfRowsIsReportedAfterTheNextFrameWithEveryRowShownAndTheSelectionKept) {
    std::mutex mutex;
    std::vector<nlohmann::json> drawn;
    platform::set_event_sink([&](const std::string& e) {
        auto j = nlohmann::json::parse(e);
        std::lock_guard lock(mutex);
        if (j.value("event", "") == "list_drawn")
            drawn.push_back(j);
    });
    auto count = [&] {
        std::lock_guard lock(mutex);
        return drawn.size();
    };
    HostTab tab;
    auto* view = new ListTab; // the host's destruction deletes it
    ASSERT_TRUE(view->subclass_host_window(&tab.host));
    GtkTreeView* tree = find_tree_view(tab.window);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(tree)); }));

    auto rows_of = [](int first, int count) {
        std::vector<platform::ListRow> rows;
        for (int i = first; i < first + count; ++i) {
            const std::string digits = std::to_string(i);
            const std::u16string n(digits.begin(), digits.end());
            rows.push_back({"k" + digits, {u"Envelope " + n, u"Sent"}, {{u"signer " + n}}});
        }
        return rows;
    };
    std::vector<platform::ListRow> more = rows_of(0, 250);
    std::vector<platform::ListRow> changed = more;
    changed[0].cells[1] = u"Completed";
    const struct {
        const char* what;
        std::vector<platform::ListRow> rows;
        const char* select; ///< selected before the rows are set, or null
        int selected;       ///< the row selected after
    } steps[] = {
        {"new rows", rows_of(0, 200), nullptr, 0},
        {"the same rows", rows_of(0, 200), "k5", 5},
        {"rows added after those shown", more, nullptr, 5},
        {"the first row changed", changed, nullptr, 5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.select) {
            ASSERT_TRUE(view->list.select_key(step.select));
        }
        const std::size_t before = count();
        view->list.set_rows(step.rows);
        EXPECT_EQ(count(), before) << "reported before a frame was painted";
        ASSERT_TRUE(run_until([&] { return count() == before + 1; }));
        const int n = static_cast<int>(step.rows.size());
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(drawn.back()["window"], view->list.handle());
            EXPECT_EQ(drawn.back()["rows"], n);
            EXPECT_EQ(drawn.back()["lines"], n);
        }
        GtkTreeModel* model = gtk_tree_view_get_model(tree);
        ASSERT_NE(model, nullptr);
        // Each row has one line here: row r is entry 2r, its line entry 2r + 1.
        ASSERT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2 * n);
        for (int r : {0, n - 1}) {
            SCOPED_TRACE(r);
            GtkTreeIter row, line;
            ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &row, nullptr, 2 * r));
            ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &line, nullptr, 2 * r + 1));
            gchar* status = nullptr;
            gchar* line_text = nullptr;
            gint row_index = -1, line_index = -1, row_indent = -1, line_indent = -1;
            gtk_tree_model_get(model, &row, 1, &status, 2, &row_index, 3, &row_indent, -1);
            gtk_tree_model_get(model, &line, 0, &line_text, 2, &line_index, 3, &line_indent, -1);
            const platform::ListRow& want = step.rows[static_cast<std::size_t>(r)];
            EXPECT_EQ(std::string(status), narrow(want.cells[1]));
            EXPECT_EQ(std::string(line_text), narrow(want.lines[0][0]));
            EXPECT_EQ(row_index, r);
            EXPECT_EQ(line_index, r) << "the line knows its row";
            EXPECT_EQ(row_indent, 0);
            EXPECT_GT(line_indent, 0) << "the line is indented beneath its row";
            g_free(status);
            g_free(line_text);
        }
        EXPECT_EQ(view->list.selected_key(), "k" + std::to_string(step.selected));
        GtkTreeIter iter;
        ASSERT_TRUE(
            gtk_tree_selection_get_selected(gtk_tree_view_get_selection(tree), nullptr, &iter));
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        EXPECT_EQ(gtk_tree_path_get_indices(path)[0], 2 * step.selected);
        gtk_tree_path_free(path);
    }
    // A line chosen by the user selects the row it belongs to.
    GtkTreeIter line;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(gtk_tree_view_get_model(tree), &line, nullptr, 15));
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(tree), &line);
    EXPECT_EQ(view->list.selected_key(), "k7");
    platform::set_event_sink(nullptr);
}

} // namespace
