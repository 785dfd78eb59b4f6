#include "controls/x_group_box.h"

namespace controls {

bool CXGroupBox::attach(platform::Dialog& dialog, int control_id) {
    const platform::ControlState* c = dialog.find_control(control_id);
    if (!c || c->templ.kind != platform::ControlKind::group_box)
        return false;
    m_dialog = &dialog;
    m_id = control_id;
    m_bold = c->bold;
    return true;
}

void CXGroupBox::set_bold(bool bold) {
    m_bold = bold;
    // The model change reaches the window's peer now, which measures the caption
    // again and repaints the frame.
    if (m_dialog)
        m_dialog->set_control_bold(m_id, bold);
}

void ddx_control(platform::DataExchange& dx, int control_id, CXGroupBox& box) {
    if (!dx.save() && !box.is_attached())
        box.attach(dx.dialog(), control_id);
}

} // namespace controls
