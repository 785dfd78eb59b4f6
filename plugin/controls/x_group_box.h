// The themed group box: takes over a dialog's group frame (a static text in the
// template) and shows it as a frame around its part of the dialog whose top line
// runs through the vertical middle of the caption, at the top left, and breaks
// behind it; the inside is see-through, so the controls within stay visible and
// usable.
//
// The platform's back-end paints it: the caption starts 8 pixels from the
// frame's left edge with 3 pixels of room either side of the text, in the
// theme's text colour, and the lines take the theme's border colour. GTK always
// has a theme; should its colours be missing, the frame is drawn etched (a
// shadow line with a highlight one pixel right and down).
#pragma once

#include "platform/dialog.h"

namespace controls {

class CXGroupBox {
  public:
    /// Caption font weights.
    static constexpr int weight_normal = 400;
    static constexpr int weight_bold = 700;

    /// Takes over group frame `control_id` of `dialog` (whose window exists).
    /// False, leaving the box unattached, when the dialog has no group frame of
    /// that id.
    bool attach(platform::Dialog& dialog, int control_id);
    bool is_attached() const { return m_dialog != nullptr; }
    int control_id() const { return m_id; }

    /// Caption in bold (weight 700) or not; the frame is redrawn at once.
    void set_bold(bool bold = true);
    int font_weight() const { return m_bold ? weight_bold : weight_normal; }

  private:
    platform::Dialog* m_dialog = nullptr;
    int m_id = 0;
    bool m_bold = false;
};

/// Dialog data exchange for a group box: attaches it to control `control_id`
/// the first time the members are moved into the controls.
void ddx_control(platform::DataExchange& dx, int control_id, CXGroupBox& box);

} // namespace controls
