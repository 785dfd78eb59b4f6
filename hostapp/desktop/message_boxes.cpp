// The host's message boxes: modal, over the window that owns them.
#include "desktop/desktop_host.h"
#include "desktop/desktop_internal.h"
#include "runtime/host_texts.h"
#include "runtime/text.h"

#include <string>
#include <utility>
#include <vector>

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

namespace {

// The icon a box of this type shows, as GNOME's message dialogs show it.
const char* icon_of_type(int type) {
    switch (type & 0xF0) {
    case QV_MB_ERROR:
        return "dialog-error";
    case QV_MB_QUESTION:
        return "dialog-question";
    case 0x30:
        return "dialog-warning";
    default:
        return "dialog-information";
    }
}

// The buttons of the type's low bits (0 OK, 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No),
// in the order they stand, the default last.
std::vector<std::pair<int, std::string>> buttons_of_type(int type, int language) {
    const std::string ok = host_text(HostText::button_ok, language);
    const std::string cancel = host_text(HostText::button_cancel, language);
    const std::string yes = host_text(HostText::button_yes, language);
    const std::string no = host_text(HostText::button_no, language);
    switch (type & 0x0F) {
    case 1:
        return {{2, cancel}, {1, ok}};
    case 3:
        return {{2, cancel}, {7, no}, {6, yes}};
    case 4:
        return {{7, no}, {6, yes}};
    default:
        return {{1, ok}};
    }
}

} // namespace

int DesktopHost::run_message_box(const MessageBoxInfo& box) {
    const bool ok_only = box.buttons.empty() && (box.type & 0x0F) == 0;
    // While the host ends, nothing waits for an answer.
    if (m_quitting)
        return ok_only ? 1 : 2;
    GtkWidget* parent = native_owner(box.owner);
    // A dialog of its own rather than GtkMessageDialog: that one shows no icon and
    // stretches its buttons across the whole box.
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), to_utf8(box.caption).c_str());
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 6);

    // The icon beside the text; a blank line parts the main sentence (bold) from
    // the details below it.
    const std::string text = to_utf8(box.text);
    const auto blank = text.find("\n\n");
    const std::string primary = blank == std::string::npos ? text : text.substr(0, blank);
    const std::string secondary = blank == std::string::npos ? "" : text.substr(blank + 2);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 6);
    const char* icon_name = icon_of_type(box.type);
    GtkWidget* icon = gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_name(icon, "message-box-icon");
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget* main_label = gtk_label_new(primary.c_str());
    GtkWidget* detail_label = nullptr;
    if (!secondary.empty()) {
        char* markup = g_markup_printf_escaped("<b>%s</b>", primary.c_str());
        gtk_label_set_markup(GTK_LABEL(main_label), markup);
        g_free(markup);
        detail_label = gtk_label_new(secondary.c_str());
    }
    for (GtkWidget* label : {main_label, detail_label}) {
        if (!label)
            continue;
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_selectable(GTK_LABEL(label), FALSE);
        gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE,
                       0);

    std::vector<std::pair<int, std::string>> buttons;
    for (const auto& [answer, label] : box.buttons)
        buttons.emplace_back(answer, to_utf8(label));
    if (buttons.empty())
        buttons = buttons_of_type(box.type, m_runtime->language());
    for (const auto& [answer, label] : buttons)
        gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), answer);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.back().first);
    gtk_widget_show_all(row);

    GtkWidget* previous = m_message_box;
    MessageBoxInfo previous_info = m_message_box_info;
    const std::string previous_icon = m_message_box_icon;
    m_message_box = dialog;
    m_message_box_info = box;
    m_message_box_icon = icon_name;
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    m_message_box = previous;
    m_message_box_info = previous_info;
    m_message_box_icon = previous_icon;
    gtk_widget_destroy(dialog);
    if (response == GTK_RESPONSE_DELETE_EVENT || response < 0)
        response = ok_only ? 1 : 2; // closing an OK-only box is OK
    return response;
}

json DesktopHost::open_message_box() {
    if (!m_message_box)
        return nullptr;
    json box{{"type", m_message_box_info.type},
             {"text", to_utf8(m_message_box_info.text)},
             {"caption", to_utf8(m_message_box_info.caption)},
             {"icon", m_message_box_icon}};
    // What the box looks like: its buttons' labels and sizes, its own size and
    // the window it is transient for.
    GtkAllocation whole;
    gtk_widget_get_allocation(m_message_box, &whole);
    box["width"] = whole.width;
    json buttons = json::array();
    for (int answer : {2, 7, 1, 6}) {
        GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(m_message_box), answer);
        if (!b || !GTK_IS_BUTTON(b))
            continue;
        GtkAllocation a;
        gtk_widget_get_allocation(b, &a);
        buttons.push_back({{"answer", answer},
                           {"label", gtk_button_get_label(GTK_BUTTON(b))},
                           {"width", a.width},
                           {"height", a.height}});
    }
    box["buttons"] = buttons;
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(m_message_box));
    box["transient_for"] =
        parent ? json(gtk_window_get_title(parent) ? gtk_window_get_title(parent) : "")
               : json(nullptr);
    return box;
}

bool DesktopHost::answer_message_box(int answer) {
    if (!m_message_box)
        return false;
    gtk_dialog_response(GTK_DIALOG(m_message_box), answer);
    return true;
}

} // namespace qvhost
