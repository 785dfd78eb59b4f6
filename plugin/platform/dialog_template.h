// Dialog templates: a dialog's frame and controls in dialog units, as data.
// The back-ends turn dialog units into pixels from the dialog font's metrics
// (horizontal: average character width / 4, vertical: character height / 8), so
// positions and sizes show as the template gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class ControlKind {
    push_button,
    default_push_button,
    edit,
    label, ///< static text
    auto_checkbox,
    link,      ///< opens its URL in the user's default browser
    group_box, ///< static control drawn as a group frame by its owner
};

/// True for controls that take keyboard and mouse input (and so can hold the
/// focus); labels and group frames do not.
inline bool takes_input(ControlKind kind) {
    switch (kind) {
    case ControlKind::push_button:
    case ControlKind::default_push_button:
    case ControlKind::edit:
    case ControlKind::auto_checkbox:
    case ControlKind::link:
        return true;
    case ControlKind::label:
    case ControlKind::group_box:
        return false;
    }
    return false;
}

/// Style bits of a control.
enum ControlStyle : std::uint32_t {
    style_none = 0,
    style_password = 1u << 0,     ///< edit shows bullets
    style_auto_hscroll = 1u << 1, ///< edit scrolls horizontally as the text grows
    style_disabled = 1u << 2,
    style_tabstop = 1u << 3,
    style_hidden = 1u << 4,
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::label;
    std::u16string text;
    int x = 0, y = 0, cx = 0, cy = 0; ///< dialog units
    std::uint32_t style = style_none;
    std::string url; ///< link controls: the address opened on click (may be set later)
};

/// Style bits of a dialog frame.
enum DialogStyle : std::uint32_t {
    dialog_none = 0,
    dialog_popup = 1u << 0,
    dialog_visible = 1u << 1,
    dialog_system_menu = 1u << 2,
    dialog_modal_frame = 1u << 3,
    dialog_caption = 1u << 4,
    dialog_centre = 1u << 5,       ///< centred on its owner (or the screen)
    dialog_centre_mouse = 1u << 6, ///< centred on the mouse pointer
};

struct DialogTemplate {
    int id = 0;
    std::u16string caption;
    std::string font_name = "MS Shell Dlg"; ///< mapped to the platform's dialog font
    int font_points = 8;
    int x = 0, y = 0, cx = 0, cy = 0; ///< dialog units
    std::uint32_t style = dialog_none;
    std::vector<ControlTemplate> controls; ///< template order is tab order
};

} // namespace platform
