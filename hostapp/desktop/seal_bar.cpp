#include "desktop/seal_bar.h"

#include <string>

namespace qvhost {

namespace {

const char* icon_of(SignatureState state) {
    switch (state) {
    case SignatureState::valid:
        return "security-high-symbolic";
    case SignatureState::changed:
        return "dialog-error-symbolic";
    case SignatureState::unverifiable:
        break;
    }
    return "dialog-warning-symbolic";
}

const char* type_name(GtkMessageType type) {
    switch (type) {
    case GTK_MESSAGE_ERROR:
        return "error";
    case GTK_MESSAGE_WARNING:
        return "warning";
    default:
        return "info";
    }
}

} // namespace

SealBar::SealBar() {
    m_bar = gtk_info_bar_new();
    g_object_ref_sink(m_bar);
    gtk_widget_set_name(m_bar, "seal-bar");
    // Shown only once there is something to say, whatever shows the page around it.
    gtk_widget_set_no_show_all(m_bar, TRUE);
    m_lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(m_bar));
    gtk_container_add(GTK_CONTAINER(content), m_lines);
    gtk_widget_show(m_lines);
}

SealBar::~SealBar() {
    // The page around the bar may have been destroyed already (at the host's end).
    gtk_widget_destroy(m_bar);
    g_object_unref(m_bar);
}

void SealBar::show(const SignatureReport& report, int language) {
    GList* old = gtk_container_get_children(GTK_CONTAINER(m_lines));
    for (GList* l = old; l; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    if (report.entries.empty()) {
        gtk_widget_hide(m_bar);
        return;
    }
    GtkMessageType type = GTK_MESSAGE_INFO;
    for (const auto& entry : report.entries) {
        if (entry.state == SignatureState::changed)
            type = GTK_MESSAGE_ERROR;
        else if (entry.state == SignatureState::unverifiable && type != GTK_MESSAGE_ERROR)
            type = GTK_MESSAGE_WARNING;
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        g_object_set_data_full(G_OBJECT(row), "seal-state", g_strdup(state_name(entry.state)),
                               g_free);
        GtkWidget* icon = gtk_image_new_from_icon_name(icon_of(entry.state), GTK_ICON_SIZE_MENU);
        GtkWidget* label = gtk_label_new(signature_text(entry, language).c_str());
        gtk_widget_set_name(label, "seal-line");
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_selectable(GTK_LABEL(label), TRUE);
        gtk_widget_set_tooltip_text(label, certificate_text(entry, language).c_str());
        gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(m_lines), row, FALSE, FALSE, 0);
        gtk_widget_show_all(row);
    }
    gtk_info_bar_set_message_type(GTK_INFO_BAR(m_bar), type);
    GtkStyleContext* style = gtk_widget_get_style_context(m_bar);
    for (const char* c : {"qv-seal-valid", "qv-seal-unverifiable", "qv-seal-changed"})
        gtk_style_context_remove_class(style, c);
    gtk_style_context_add_class(style, type == GTK_MESSAGE_ERROR     ? "qv-seal-changed"
                                       : type == GTK_MESSAGE_WARNING ? "qv-seal-unverifiable"
                                                                     : "qv-seal-valid");
    gtk_widget_show(m_bar);
}

nlohmann::json SealBar::state() const {
    nlohmann::json lines = nlohmann::json::array();
    GList* rows = gtk_container_get_children(GTK_CONTAINER(m_lines));
    for (GList* r = rows; r; r = r->next) {
        GtkWidget* row = GTK_WIDGET(r->data);
        const auto* state =
            static_cast<const char*>(g_object_get_data(G_OBJECT(row), "seal-state"));
        nlohmann::json line{{"state", state ? state : ""}};
        GList* parts = gtk_container_get_children(GTK_CONTAINER(row));
        for (GList* p = parts; p; p = p->next) {
            if (!GTK_IS_LABEL(p->data))
                continue;
            line["text"] = gtk_label_get_text(GTK_LABEL(p->data));
            gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(p->data));
            line["tooltip"] = tip ? tip : "";
            g_free(tip);
        }
        g_list_free(parts);
        lines.push_back(line);
    }
    g_list_free(rows);
    return {{"shown", gtk_widget_get_visible(m_bar) != FALSE},
            {"type", type_name(gtk_info_bar_get_message_type(GTK_INFO_BAR(m_bar)))},
            {"lines", lines}};
}

} // namespace qvhost
