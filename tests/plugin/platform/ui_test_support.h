// Shared pieces of the headless UI tests: a host window stand-in and templates.
#pragma once

#include "hostapi/host_api.h"
#include "platform/dialog_template.h"

#include <functional>

namespace ui_test {

/// A host tab window as the headless host gives it: no toolkit container, a size,
/// and the one listener that the platform installs.
struct FakeHostWindow : QvHostWindow {
    int width = 640, height = 480;
    void (*resize_cb)(void*, int, int) = nullptr;
    void (*destroy_cb)(void*) = nullptr;
    void* ctx = nullptr;

    FakeHostWindow() {
        size = sizeof(QvHostWindow);
        native_container = nullptr;
        get_client_size = [](QvHostWindow* self, int* w, int* h) {
            auto* me = static_cast<FakeHostWindow*>(self);
            *w = me->width;
            *h = me->height;
        };
        set_listener = [](QvHostWindow* self, void (*r)(void*, int, int), void (*d)(void*),
                          void* c) {
            auto* me = static_cast<FakeHostWindow*>(self);
            me->resize_cb = r;
            me->destroy_cb = d;
            me->ctx = c;
        };
    }
    void resize(int w, int h) {
        width = w, height = h;
        if (resize_cb)
            resize_cb(ctx, w, h);
    }
    /// The host destroys its window: after this the listener is gone too.
    void destroy() {
        auto cb = destroy_cb;
        auto c = ctx;
        resize_cb = nullptr, destroy_cb = nullptr, ctx = nullptr;
        if (cb)
            cb(c);
    }
};

inline platform::ControlTemplate control(int id, platform::ControlKind kind, std::u16string text,
                                         int x, int y, int cx, int cy,
                                         std::uint32_t style = platform::style_none) {
    platform::ControlTemplate t;
    t.id = id, t.kind = kind, t.text = std::move(text);
    t.x = x, t.y = y, t.cx = cx, t.cy = cy, t.style = style;
    return t;
}

/// A login dialog: OK, Cancel, two edits, two labels and a check box.
inline platform::DialogTemplate login_template() {
    using platform::ControlKind;
    platform::DialogTemplate t;
    t.id = 6002;
    t.caption = u"Login";
    t.cx = 186, t.cy = 82;
    t.style =
        platform::dialog_modal_frame | platform::dialog_system_menu | platform::dialog_centre_mouse;
    t.controls = {
        control(1, ControlKind::default_push_button, u"OK", 74, 62, 50, 14),
        control(2, ControlKind::push_button, u"Cancel", 126, 62, 50, 14),
        control(6000, ControlKind::edit, u"", 48, 8, 130, 14, platform::style_auto_hscroll),
        control(6001, ControlKind::edit, u"", 48, 26, 130, 14,
                platform::style_password | platform::style_auto_hscroll),
        control(6035, ControlKind::label, u"Email", 10, 13, 37, 8),
        control(6036, ControlKind::label, u"Password", 10, 28, 38, 12),
        control(6005, ControlKind::auto_checkbox, u"  remember authentication", 9, 44, 123, 10),
    };
    return t;
}

/// Two halves, the right one disabled, no OK button, two links.
inline platform::DialogTemplate halves_template() {
    using platform::ControlKind;
    platform::DialogTemplate t;
    t.id = 6007;
    t.caption = u"Sign up";
    t.cx = 320, t.cy = 180;
    t.controls = {
        control(6030, ControlKind::group_box, u"Login", 7, 7, 153, 166),
        control(6035, ControlKind::label, u"Email", 14, 24, 43, 8),
        control(6010, ControlKind::edit, u"", 14, 35, 126, 14),
        control(6018, ControlKind::edit, u"", 14, 66, 126, 14, platform::style_password),
        control(6025, ControlKind::link, u"Login trouble?", 14, 156, 64, 14),
        control(6020, ControlKind::push_button, u"Login", 86, 154, 50, 14),
        control(6031, ControlKind::group_box, u"Sign up", 161, 7, 151, 166),
        control(6012, ControlKind::edit, u"", 169, 35, 126, 14, platform::style_disabled),
        control(6021, ControlKind::push_button, u"Sign Up", 249, 154, 50, 14,
                platform::style_disabled),
    };
    return t;
}

} // namespace ui_test
