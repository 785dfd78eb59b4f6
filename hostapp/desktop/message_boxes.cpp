// The host's message boxes: modal, over the window that owns them.
#include "desktop/desktop_host.h"
#include "desktop/desktop_internal.h"
#include "runtime/text.h"

namespace qvhost {

using json = nlohmann::json;

// ---- message boxes -----------------------------------------------------------------
GtkWidget* DesktopHost::native_owner(std::uint64_t owner) {
    if (owner) {
        auto answer = m_runtime->bridge_command({{"op", "native_window"}, {"window", owner}});
        if (answer && answer->value("ok", false)) {
            auto native = reinterpret_cast<GtkWidget*>(answer->value("native", std::uintptr_t{0}));
            if (native && GTK_IS_WINDOW(native))
                return native;
        }
    }
    // Without an owner the box belongs to the plug-in's topmost dialog if one is
    // up (so it is not hidden behind it), else to the host window.
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* best = nullptr;
    for (GList* l = toplevels; l; l = l->next) {
        auto* w = GTK_WIDGET(l->data);
        if (w != m_window && gtk_widget_get_visible(w) && gtk_window_get_modal(GTK_WINDOW(w)) &&
            gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_TOPLEVEL)
            best = w;
    }
    g_list_free(toplevels);
    return best ? best : m_window;
}

int DesktopHost::run_message_box(const MessageBoxInfo& box) {
    GtkMessageType type = GTK_MESSAGE_INFO;
    switch (box.type & 0xF0) {
    case QV_MB_ERROR:
        type = GTK_MESSAGE_ERROR;
        break;
    case QV_MB_QUESTION:
        type = GTK_MESSAGE_QUESTION;
        break;
    case 0x30:
        type = GTK_MESSAGE_WARNING;
        break;
    }
    // The low bits choose the buttons: 0 OK, 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No.
    const int buttons = box.type & 0x0F;
    GtkWidget* parent = native_owner(box.owner);
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, type,
                                               GTK_BUTTONS_NONE, "%s", to_utf8(box.text).c_str());
    if (buttons == 1)
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", 2, "_OK", 1, nullptr);
    else if (buttons == 3)
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", 2, "_No", 7, "_Yes", 6, nullptr);
    else if (buttons == 4)
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_No", 7, "_Yes", 6, nullptr);
    else
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_OK", 1, nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), to_utf8(box.caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    GtkWidget* previous = m_message_box;
    MessageBoxInfo previous_info = m_message_box_info;
    m_message_box = dialog;
    m_message_box_info = box;
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    m_message_box = previous;
    m_message_box_info = previous_info;
    gtk_widget_destroy(dialog);
    if (response == GTK_RESPONSE_DELETE_EVENT || response < 0)
        response = buttons == 0 ? 1 : 2; // closing an OK-only box is OK
    return response;
}

json DesktopHost::open_message_box() {
    if (!m_message_box)
        return nullptr;
    return {{"type", m_message_box_info.type},
            {"text", to_utf8(m_message_box_info.text)},
            {"caption", to_utf8(m_message_box_info.caption)}};
}

bool DesktopHost::answer_message_box(int answer) {
    if (!m_message_box)
        return false;
    gtk_dialog_response(GTK_DIALOG(m_message_box), answer);
    return true;
}

} // namespace qvhost
