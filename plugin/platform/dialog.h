// Dialogs built from dialog templates: modal and modeless, with data exchange,
// default-button and Escape handling, focus, enabling, link controls and group
// frames.
//
// The dialog keeps the whole state of its controls (texts, enabled, checked,
// focus, pixel rectangles) in its own control model; the back-end's peer mirrors
// that model into real widgets and reports the user's input back through the
// `handle_*` operations, which the window-system bridge and tests use as well.
// Everything here runs on the UI thread.
#pragma once

#include "platform/backend.h"
#include "platform/dialog_template.h"
#include "platform/window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Dialog;

/// Result codes of the standard buttons.
enum DialogResult : int { result_ok = 1, result_cancel = 2, result_failed = -1 };

/// Keys a dialog reacts to itself.
enum class DialogKey { enter, escape, tab };

/// State of one control of a dialog.
struct ControlState {
    ControlTemplate templ; ///< as given by the template
    std::u16string text;   ///< current text (edit contents, label/button text)
    bool enabled = true;
    bool visible = true;
    int checked = 0;   ///< check boxes: 0 or 1
    bool bold = false; ///< group frames / labels: caption in bold
    std::string url;   ///< link controls: address opened on click
    Rect rect;         ///< pixels, in the dialog's client area
};

/// Direction of one data exchange.
class DataExchange {
  public:
    DataExchange(Dialog& dialog, bool save) : m_dialog(dialog), m_save(save) {}
    Dialog& dialog() const { return m_dialog; }
    /// True: controls → members; false: members → controls.
    bool save() const { return m_save; }

  private:
    Dialog& m_dialog;
    bool m_save;
};

/// Exchanges a control's text with a member.
void ddx_text(DataExchange& dx, int control_id, std::u16string& value);
/// Exchanges a check box's state (0 or 1) with a member.
void ddx_check(DataExchange& dx, int control_id, int& value);

/// A dialog. Derive, override the hooks, then `do_modal()` or `create_modeless()`.
/// The window has a title bar only with `dialog_caption` in the template's style;
/// `dialog_centre_mouse` places it at the pointer, otherwise it is centred on its
/// owner (or the screen).
class Dialog : public Window {
  public:
    explicit Dialog(DialogTemplate templ);
    ~Dialog() override; ///< destroys the window if it still exists

    /// Shows the dialog modally: creates it, runs `on_init_dialog`, shows it and
    /// runs a nested loop until `end_dialog`; returns the result given there, or
    /// `result_failed` when the dialog could not be made (or a headless modal loop
    /// ran past its deadline). `owner` is a dialog's or view's handle, or 0.
    int do_modal(WindowHandle owner = 0);
    /// Creates and (with `dialog_visible` in the template, or always when
    /// `show` is true) shows the dialog without waiting. False when it exists.
    bool create_modeless(WindowHandle owner = 0, bool show = false);
    /// Ends the dialog with `result`: a modal loop returns it; a modeless dialog is
    /// hidden (destroy it with `destroy_window`). Reported as "dialog_closed".
    void end_dialog(int result);
    void destroy_window() override;

    bool has_native_window() const override { return m_created; }
    void* native_toplevel() override;
    bool is_modal() const { return m_modal; }
    bool is_visible() const { return m_visible; }
    /// The result given to `end_dialog`, if it was called.
    std::optional<int> result() const { return m_result; }
    const DialogTemplate& dialog_template() const { return m_template; }
    /// Where the window system draws control `id` (see `DialogPeer::drawn_rect`).
    std::optional<Rect> drawn_control_rect(int id) const {
        return m_peer ? m_peer->drawn_rect(id) : std::nullopt;
    }
    int template_id() const { return m_template.id; }

    // --- hooks --------------------------------------------------------------
    /// After the controls exist, before the dialog is shown. Default: data
    /// exchange into the controls, returns true. True = the focus goes to the first
    /// enabled tab stop; false = the hook has placed the focus itself.
    virtual bool on_init_dialog();
    /// Default: `update_data(true)` then `end_dialog(result_ok)`.
    virtual void on_ok();
    /// Default: `end_dialog(result_cancel)`. Also run by Escape and the close box.
    virtual void on_cancel();
    /// A button was pressed (after a check box toggled itself). Default: id 1 runs
    /// `on_ok`, id 2 runs `on_cancel`, others nothing.
    virtual void on_command(int control_id);
    /// The left mouse button went up at (x, y) of the client area where no enabled
    /// control took it: the background, a label, a group frame or any DISABLED control.
    virtual void on_left_button_up(int x, int y) { (void)x, (void)y; }
    /// Moves member data to or from the controls.
    virtual void do_data_exchange(DataExchange& dx) { (void)dx; }
    /// A link was clicked but no browser could be opened for `url`. Default: nothing.
    virtual void on_link_not_opened(int control_id, const std::string& url) {
        (void)control_id, (void)url;
    }

    // --- operations on controls ----------------------------------------------
    /// Runs data exchange; `save` = controls → members.
    void update_data(bool save);
    void set_focus(int control_id);
    /// The control that has the focus, or 0.
    int focused_control() const { return m_focus; }
    void enable_control(int control_id, bool enabled);
    bool is_control_enabled(int control_id) const;
    void show_control(int control_id, bool visible);
    std::u16string control_text(int control_id) const;
    void set_control_text(int control_id, const std::u16string& text);
    int is_checked(int control_id) const;
    void set_checked(int control_id, int checked);
    /// Caption of group frames / labels in bold (the themed frame's bold caption).
    void set_control_bold(int control_id, bool bold);
    /// The address a link control opens.
    void set_link_url(int control_id, std::string url);
    std::u16string caption() const { return m_caption; }
    void set_caption(const std::u16string& caption);
    /// A control's rectangle in the client area, in pixels; empty for unknown ids.
    Rect control_rect_in_client(int control_id) const;
    /// The client area's size in pixels.
    Rect client_rect() const { return m_client; }
    /// The control model (UI thread; valid while the dialog exists).
    const std::vector<ControlState>& controls() const { return m_controls; }
    const ControlState* find_control(int control_id) const;
    /// Id of the button Enter presses: the default push button, else 1.
    int default_button_id() const;
    /// The visible input control (edit, button, check box, link) under a client
    /// point, enabled or not; null over the background, labels and group frames.
    const ControlState* input_control_at(int x, int y) const;

    // --- input, from the back-ends, the bridge and tests ---------------------
    /// A push button, check box or link was clicked; a disabled or unknown control
    /// does nothing. Check boxes toggle, links open their address.
    void handle_button(int control_id);
    /// Enter: the focused push button, else the default button (if enabled);
    /// Escape: `on_command(2)`; Tab: focus to the next enabled tab stop.
    void handle_key(DialogKey key);
    /// Left button released at (x, y) of the client area: reaches the enabled control
    /// under the point (a button press for buttons, focus for edits) or, where no
    /// enabled input control lies, `on_left_button_up`.
    void handle_click(int x, int y);
    /// The close box.
    void handle_close();
    /// The user typed into an edit: records the text (no change event to the peer).
    void handle_text_edited(int control_id, const std::u16string& text);
    /// The native focus moved to a control.
    void handle_focus(int control_id);

    /// All live dialogs that have a window, in creation order (bridge). UI thread.
    static std::vector<Dialog*> live_dialogs();

  private:
    bool create_window(WindowHandle owner);
    ControlState* find_mutable(int control_id);
    void notify_control(int control_id);
    void focus_first_tab_stop();
    bool is_tab_stop(const ControlState& c) const;

    DialogTemplate m_template;
    std::u16string m_caption;
    std::vector<ControlState> m_controls;
    Rect m_client;
    std::unique_ptr<DialogPeer> m_peer;
    int m_focus = 0;
    bool m_created = false;
    bool m_modal = false;
    bool m_visible = false;
    bool m_in_modal_loop = false;
    std::optional<int> m_result;
};

/// Dialog units → pixels with the given font metrics (rounded like the system does:
/// x * average width / 4, y * height / 8).
Rect dialog_units_to_pixels(int x, int y, int cx, int cy, const DialogFontMetrics& font);

} // namespace platform
