/*
 * Keeps a dialog's controls in a model, m_controls, and mirrors it to a back-end peer. Creating
 * the window builds the model from the template, scaled by the dialog font, before the peer is
 * made; the init hook then fills it and the window is shown. Setters change the model and pass
 * real changes to notify_control, while user input enters through the handle_ operations, which
 * update the model or call the hooks. Ending a dialog stores its result and hides it; destroying
 * it drops the peer and takes it off the list of live dialogs.
 */
#include "platform/dialog.h"

#include "platform/events_internal.h"
#include "platform/shell.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

// Dialogs that have a window, in creation order. UI thread only.
std::vector<Dialog*>& dialog_list() {
    static auto* list = new std::vector<Dialog*>; // lives as long as the process
    return *list;
}

// The dialog manager's rounding: a * b / c to the nearest integer.
int mul_div(int a, int b, int c) {
    // The product is formed in 64 bits so that it cannot overflow. Halves round away from zero: 7
    // * 6 / 4 is 10.5 and gives 11, and -7 * 6 / 4 gives -11. The divisor must be positive.
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}

bool is_push_button(ControlKind kind) {
    return kind == ControlKind::push_button || kind == ControlKind::default_push_button;
}

} // namespace

// With an average character width of 6 and a height of 13, x = 7 becomes 11 (from 10.5) and y = 14
// becomes 23 (from 22.75). Position and size are rounded separately, so the right edge can differ
// by a pixel from a rounded x + cx.
Rect dialog_units_to_pixels(int x, int y, int cx, int cy, const DialogFontMetrics& font) {
    return Rect{mul_div(x, font.average_char_width, 4), mul_div(y, font.char_height, 8),
                mul_div(cx, font.average_char_width, 4), mul_div(cy, font.char_height, 8)};
}

void ddx_text(DataExchange& dx, int control_id, std::u16string& value) {
    // An unknown id reads as empty text, so saving through a wrong id clears the member.
    if (dx.save())
        value = dx.dialog().control_text(control_id);
    else
        dx.dialog().set_control_text(control_id, value);
}

void ddx_check(DataExchange& dx, int control_id, int& value) {
    if (dx.save())
        value = dx.dialog().is_checked(control_id);
    else
        dx.dialog().set_checked(control_id, value);
}

Dialog::Dialog(DialogTemplate templ)
    : m_template(std::move(templ)), m_caption(m_template.caption) {}

Dialog::~Dialog() {
    destroy_window();
}

bool Dialog::create_window(WindowHandle owner) {
    // An ended modeless dialog still counts as created; it needs destroy_window before it can be
    // made again.
    if (m_created)
        return false;
    const auto font = backend().dialog_font_metrics(m_template.font_name, m_template.font_points);
    m_client = dialog_units_to_pixels(0, 0, m_template.cx, m_template.cy, font);
    m_caption = m_template.caption;
    // The model is rebuilt from the template on each creation, so texts, check marks and link
    // addresses set during an earlier showing do not carry over.
    m_controls.clear();
    for (const auto& t : m_template.controls) {
        ControlState c;
        c.templ = t;
        c.text = t.text;
        c.enabled = (t.style & style_disabled) == 0;
        c.visible = (t.style & style_hidden) == 0;
        c.url = t.url;
        c.rect = dialog_units_to_pixels(t.x, t.y, t.cx, t.cy, font);
        m_controls.push_back(std::move(c));
    }
    m_focus = 0;
    // A result left from an earlier run would make end_dialog return at once and keep the window
    // from being shown.
    m_result.reset();
    void* owner_native = nullptr;
    if (Window* w = Window::from_handle(owner))
        owner_native = w->native_toplevel();
    m_peer = backend().make_dialog_peer(*this);
    // The flag and the list entry follow only after the peer's window exists; if create throws,
    // the dialog is neither marked as created nor listed.
    m_peer->create(owner_native);
    m_created = true;
    dialog_list().push_back(this);
    return true;
}

int Dialog::do_modal(WindowHandle owner) {
    if (!create_window(owner))
        return result_failed;
    m_modal = true;
    // Whatever happens in the hooks, the window goes when the loop ends.
    struct Closer {
        Dialog& d;
        ~Closer() {
            // The return value is already computed when this runs. With the loop flag cleared
            // first, a dialog whose loop ran out of time is reported closed without a result
            // instead of as cancelled.
            d.m_in_modal_loop = false;
            d.destroy_window();
            d.m_modal = false;
        }
    } closer{*this};
    if (on_init_dialog())
        focus_first_tab_stop();
    // The init hook may already have ended or destroyed the dialog; then it is never shown and the
    // loop is skipped.
    if (!m_result && m_created) {
        m_visible = true;
        m_peer->show(true);
        report_dialog_shown(*this);
        m_in_modal_loop = true;
        const WindowHandle self = handle();
        // The loop ends on a result, on destruction of the window or at the back-end's deadline.
        // In the last case m_result is still empty and the caller gets result_failed.
        backend().run_until([&] { return !is_window(self) || m_result.has_value() || !m_created; },
                            backend().modal_deadline());
    }
    return m_result.value_or(result_failed);
}

bool Dialog::create_modeless(WindowHandle owner, bool show) {
    if (!create_window(owner))
        return false;
    m_modal = false;
    if (on_init_dialog())
        focus_first_tab_stop();
    // A dialog ended by its init hook stays hidden, yet the function still returns true because
    // the window was created.
    if (m_created && !m_result && (show || (m_template.style & dialog_visible))) {
        m_visible = true;
        m_peer->show(true);
        report_dialog_shown(*this);
    }
    return true;
}

void Dialog::end_dialog(int result) {
    // The first result wins: later calls, including one made while the peer is hiding the window,
    // change nothing and report nothing.
    if (!m_created || m_result)
        return;
    m_result = result;
    if (m_visible) {
        m_visible = false;
        m_peer->show(false);
    }
    report_dialog_closed(*this, result);
}

void Dialog::destroy_window() {
    if (!m_created)
        return;
    if (!m_result) {
        // Destroyed without being ended (a modeless dialog, or a modal one closed
        // from outside): a running modal loop returns "cancel".
        if (m_in_modal_loop)
            m_result = result_cancel;
        // Skipped after end_dialog, which has already reported the close, so ending and then
        // destroying gives one event.
        report_dialog_closed(*this, m_result);
    }
    // Cleared before the peer goes, so a call back into destroy_window during the peer's
    // destruction returns at the top.
    m_created = false;
    m_visible = false;
    m_peer.reset();
    auto& list = dialog_list();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void* Dialog::native_toplevel() {
    return m_peer ? m_peer->native_window() : nullptr;
}

bool Dialog::on_init_dialog() {
    update_data(false);
    return true;
}

void Dialog::on_ok() {
    update_data(true);
    end_dialog(result_ok);
}

void Dialog::on_cancel() {
    end_dialog(result_cancel);
}

void Dialog::on_command(int control_id) {
    if (control_id == result_ok)
        on_ok();
    else if (control_id == result_cancel)
        on_cancel();
}

void Dialog::update_data(bool save) {
    DataExchange dx(*this, save);
    do_data_exchange(dx);
}

ControlState* Dialog::find_mutable(int control_id) {
    // If ids repeat, the first control in template order is found, here and in find_control.
    for (auto& c : m_controls)
        if (c.templ.id == control_id)
            return &c;
    return nullptr;
}

const ControlState* Dialog::find_control(int control_id) const {
    for (const auto& c : m_controls)
        if (c.templ.id == control_id)
            return &c;
    return nullptr;
}

void Dialog::notify_control(int control_id) {
    if (m_peer)
        m_peer->control_changed(control_id);
    // The peer hears of changes even while the dialog is hidden, but events start once it is
    // shown, so filling the controls in on_init_dialog is silent.
    if (m_visible)
        report_control_changed(*this, control_id);
}

void Dialog::set_focus(int control_id) {
    const ControlState* c = find_control(control_id);
    if (!c || !c->enabled || !c->visible)
        return;
    m_focus = control_id;
    if (m_peer)
        m_peer->focus_control(control_id);
}

void Dialog::enable_control(int control_id, bool enabled) {
    ControlState* c = find_mutable(control_id);
    if (!c || c->enabled == enabled)
        return;
    c->enabled = enabled;
    // A disabled control cannot keep the keyboard focus.
    if (!enabled && m_focus == control_id)
        m_focus = 0;
    notify_control(control_id);
}

bool Dialog::is_control_enabled(int control_id) const {
    const ControlState* c = find_control(control_id);
    return c && c->enabled;
}

void Dialog::show_control(int control_id, bool visible) {
    ControlState* c = find_mutable(control_id);
    if (!c || c->visible == visible)
        return;
    c->visible = visible;
    // The focus is not handed to another control. With m_focus at 0, Tab starts from the first
    // control and Enter goes to the default button.
    if (!visible && m_focus == control_id)
        m_focus = 0;
    notify_control(control_id);
}

std::u16string Dialog::control_text(int control_id) const {
    const ControlState* c = find_control(control_id);
    return c ? c->text : std::u16string();
}

void Dialog::set_control_text(int control_id, const std::u16string& text) {
    ControlState* c = find_mutable(control_id);
    // Setting the same text again is dropped here, so repeated data exchange causes no redundant
    // peer updates or events.
    if (!c || c->text == text)
        return;
    c->text = text;
    notify_control(control_id);
}

int Dialog::is_checked(int control_id) const {
    const ControlState* c = find_control(control_id);
    return c ? c->checked : 0;
}

void Dialog::set_checked(int control_id, int checked) {
    ControlState* c = find_mutable(control_id);
    // Normalised before the comparison: passing 5 for a box that is already checked counts as 1
    // and changes nothing.
    checked = checked ? 1 : 0;
    if (!c || c->checked == checked)
        return;
    c->checked = checked;
    notify_control(control_id);
}

void Dialog::set_control_bold(int control_id, bool bold) {
    ControlState* c = find_mutable(control_id);
    if (!c || c->bold == bold)
        return;
    c->bold = bold;
    notify_control(control_id);
}

void Dialog::set_link_url(int control_id, std::string url) {
    ControlState* c = find_mutable(control_id);
    if (!c)
        return;
    c->url = std::move(url);
    // Both copies in the control state are kept equal; m_template is left alone, and neither the
    // peer nor the event sink is told.
    c->templ.url = c->url;
}

void Dialog::set_caption(const std::u16string& caption) {
    m_caption = caption;
    if (m_peer)
        m_peer->caption_changed();
}

Rect Dialog::control_rect_in_client(int control_id) const {
    const ControlState* c = find_control(control_id);
    return c ? c->rect : Rect{};
}

int Dialog::default_button_id() const {
    for (const auto& c : m_controls)
        if (c.templ.kind == ControlKind::default_push_button)
            return c.templ.id;
    return result_ok;
}

bool Dialog::is_tab_stop(const ControlState& c) const {
    return c.enabled && c.visible &&
           (takes_input(c.templ.kind) || (c.templ.style & style_tabstop) != 0);
}

void Dialog::focus_first_tab_stop() {
    for (const auto& c : m_controls) {
        if (is_tab_stop(c)) {
            set_focus(c.templ.id);
            return;
        }
    }
}

const ControlState* Dialog::input_control_at(int x, int y) const {
    // The first match in template order wins, so where input controls overlap, a disabled one
    // listed earlier hides an enabled one behind it from clicks.
    for (const auto& c : m_controls)
        if (c.visible && takes_input(c.templ.kind) && c.rect.contains(x, y))
            return &c;
    return nullptr;
}

void Dialog::handle_button(int control_id) {
    const ControlState* c = find_control(control_id);
    if (!c || !c->enabled || !c->visible)
        return;
    switch (c->templ.kind) {
    case ControlKind::push_button:
    case ControlKind::default_push_button:
        on_command(control_id);
        return;
    case ControlKind::auto_checkbox:
        // The box toggles before the hook runs, so on_command reads the new state.
        set_checked(control_id, c->checked ? 0 : 1);
        on_command(control_id);
        return;
    case ControlKind::link: {
        // Link controls work on their own: the dialog's code never sees the click.
        const std::string url = c->url;
        // The address was copied above, so it stays valid even if on_link_not_opened replaces the
        // control's own. An empty address does nothing, and a failed opening calls the hook
        // without reporting an event.
        if (!url.empty()) {
            if (!open_in_default_browser(url)) {
                on_link_not_opened(control_id, url);
                return;
            }
            report_link_opened(*this, control_id, url);
        }
        return;
    }
    case ControlKind::edit:
        set_focus(control_id);
        return;
    case ControlKind::label:
    case ControlKind::group_box:
        return;
    }
}

void Dialog::handle_key(DialogKey key) {
    switch (key) {
    case DialogKey::enter: {
        // A focused push button is the default one while it has the focus.
        if (const ControlState* f = find_control(m_focus);
            f && is_push_button(f->templ.kind) && f->enabled) {
            on_command(f->templ.id);
            return;
        }
        const int id = default_button_id();
        // A disabled or hidden default button swallows Enter. If the template has no control with
        // that id, the command still runs, so Enter reaches on_ok by default through the fallback
        // id 1.
        if (const ControlState* d = find_control(id); d && (!d->enabled || !d->visible))
            return;
        on_command(id);
        return;
    }
    case DialogKey::escape:
        on_command(result_cancel);
        return;
    case DialogKey::tab: {
        if (m_controls.empty())
            return;
        std::size_t start = 0;
        for (std::size_t i = 0; i < m_controls.size(); ++i)
            if (m_controls[i].templ.id == m_focus)
                start = i + 1;
        // Starts just after the focused control and wraps: with three controls and the focus on
        // the last, start is 3 and the indexes tried are 0, 1, 2. The focused control comes last,
        // so it keeps the focus if it is the only tab stop.
        for (std::size_t k = 0; k < m_controls.size(); ++k) {
            const auto& c = m_controls[(start + k) % m_controls.size()];
            if (is_tab_stop(c)) {
                set_focus(c.templ.id);
                return;
            }
        }
        return;
    }
    }
}

void Dialog::handle_click(int x, int y) {
    if (!Rect{0, 0, m_client.width, m_client.height}.contains(x, y))
        return;
    // A disabled control takes no mouse input: the click belongs to the dialog.
    if (const ControlState* c = input_control_at(x, y); c && c->enabled) {
        handle_button(c->templ.id);
        return;
    }
    on_left_button_up(x, y);
}

void Dialog::handle_close() {
    // Goes through on_command, as Escape does, so an override sees it, and it works even when the
    // cancel button is disabled or absent.
    on_command(result_cancel);
}

void Dialog::handle_text_edited(int control_id, const std::u16string& text) {
    if (ControlState* c = find_mutable(control_id))
        c->text = text;
}

void Dialog::handle_focus(int control_id) {
    if (find_control(control_id))
        m_focus = control_id;
}

std::vector<Dialog*> Dialog::live_dialogs() {
    // Returns a copy, so dialogs may open or close while the caller walks it, but a pointer in it
    // goes stale once its dialog is deleted.
    return dialog_list();
}

} // namespace platform
