// The host window: its menus (File, Edit, View), its own tool buttons, the place
// for the plug-in's elements, and the title.
#include "desktop/desktop_host.h"
#include "desktop/desktop_internal.h"
#include "runtime/text.h"

namespace qvhost {

namespace {

void on_open_activate(GtkWidget*, gpointer p) {
    safely([&] { host_of(p)->on_open_file(); });
}
void on_save_activate(GtkWidget*, gpointer p) {
    safely([&] { host_of(p)->on_save(); });
}
void on_edit_activate(GtkWidget*, gpointer p) {
    safely([&] { host_of(p)->on_edit(); });
}
void on_close_activate(GtkWidget*, gpointer p) {
    safely([&] { host_of(p)->on_close_active_tab(); });
}
void on_quit_activate(GtkWidget*, gpointer p) {
    safely([&] { host_of(p)->quit(); });
}
void on_english(GtkCheckMenuItem* item, gpointer p) {
    if (gtk_check_menu_item_get_active(item))
        safely([&] { host_of(p)->on_language(language_english); });
}
void on_german(GtkCheckMenuItem* item, gpointer p) {
    if (gtk_check_menu_item_get_active(item))
        safely([&] { host_of(p)->on_language(language_german); });
}
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    safely([&] { host_of(p)->quit(); });
    return TRUE;
}

gboolean on_key_press(GtkWidget*, GdkEvent* event, gpointer p) {
    // Keyboard messages pass the plug-in's pre-translation first, as in any host
    // that lets modeless plug-in windows handle their keys.
    int handled = 0;
    safely([&] {
        if (auto* rt = HostRuntime::current())
            handled = rt->pre_translate(event);
    });
    (void)p;
    return handled ? TRUE : FALSE;
}

} // namespace

void DesktopHost::build_window() {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(m_window), 1100, 780);
    gtk_window_move(GTK_WINDOW(m_window), 0, 0);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    ".qv-ribbon-panel { border: 1px solid #c8ccd2; padding: 4px; }"
                                    ".qv-ribbon-panel-title { color: #555; font-size: small; }"
                                    ".qv-plugin-bar { padding: 2px 6px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(m_window), vbox);

    // Menu bar: File, Edit, View.
    GtkWidget* menubar = gtk_menu_bar_new();
    auto add_menu = [&](const char* title) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(menubar), item);
        return menu;
    };
    auto add_item = [&](GtkWidget* menu, const char* title, GCallback cb) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
        g_signal_connect(item, "activate", cb, this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        return item;
    };
    GtkWidget* file = add_menu("_File");
    add_item(file, "_Open…", G_CALLBACK(on_open_activate));
    add_item(file, "_Save", G_CALLBACK(on_save_activate));
    add_item(file, "_Close tab", G_CALLBACK(on_close_activate));
    gtk_menu_shell_append(GTK_MENU_SHELL(file), gtk_separator_menu_item_new());
    add_item(file, "_Quit", G_CALLBACK(on_quit_activate));
    GtkWidget* edit = add_menu("_Edit");
    add_item(edit, "Add _note", G_CALLBACK(on_edit_activate));
    GtkWidget* view = add_menu("_View");
    GtkWidget* lang_item = gtk_menu_item_new_with_mnemonic("_Language");
    GtkWidget* lang_menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(lang_item), lang_menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(view), lang_item);
    m_language_en = gtk_radio_menu_item_new_with_label(nullptr, "English");
    m_language_de = gtk_radio_menu_item_new_with_label_from_widget(
        GTK_RADIO_MENU_ITEM(m_language_en), "Deutsch");
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_runtime->language() == language_german
                                                           ? m_language_de
                                                           : m_language_en),
                                   TRUE);
    g_signal_connect(m_language_en, "toggled", G_CALLBACK(on_english), this);
    g_signal_connect(m_language_de, "toggled", G_CALLBACK(on_german), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(lang_menu), m_language_en);
    gtk_menu_shell_append(GTK_MENU_SHELL(lang_menu), m_language_de);
    gtk_box_pack_start(GTK_BOX(vbox), menubar, FALSE, FALSE, 0);

    // The host's own tool buttons, then the plug-in's area.
    auto tool_button = [&](const char* icon, const char* label, GCallback cb) {
        GtkWidget* b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_LARGE_TOOLBAR);
        gtk_button_set_label(GTK_BUTTON(b), label);
        gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
        gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
        g_signal_connect(b, "clicked", cb, this);
        return b;
    };
    if (m_options.runtime.ui_form == UiForm::ribbon) {
        m_ribbon = gtk_notebook_new();
        GtkWidget* home = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_box_pack_start(GTK_BOX(home),
                           tool_button("document-open", "Open", G_CALLBACK(on_open_activate)),
                           FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(home),
                           tool_button("document-save", "Save", G_CALLBACK(on_save_activate)),
                           FALSE, FALSE, 0);
        gtk_box_pack_start(
            GTK_BOX(home),
            tool_button("accessories-text-editor", "Add note", G_CALLBACK(on_edit_activate)), FALSE,
            FALSE, 0);
        gtk_notebook_append_page(GTK_NOTEBOOK(m_ribbon), home, gtk_label_new("Home"));
        // The Protect category with its Signature panel, where plug-in elements appear.
        GtkWidget* protect = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_style_context_add_class(gtk_widget_get_style_context(panel), "qv-ribbon-panel");
        m_signature_panel = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_widget_set_size_request(m_signature_panel, 90, 64);
        GtkWidget* title = gtk_label_new("Signature");
        gtk_style_context_add_class(gtk_widget_get_style_context(title), "qv-ribbon-panel-title");
        gtk_box_pack_start(GTK_BOX(panel), m_signature_panel, TRUE, TRUE, 0);
        gtk_box_pack_end(GTK_BOX(panel), title, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(protect), panel, FALSE, FALSE, 4);
        gtk_notebook_append_page(GTK_NOTEBOOK(m_ribbon), protect, gtk_label_new("Protect"));
        gtk_box_pack_start(GTK_BOX(vbox), m_ribbon, FALSE, FALSE, 0);
    } else {
        GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_box_pack_start(GTK_BOX(bar),
                           tool_button("document-open", "Open", G_CALLBACK(on_open_activate)),
                           FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(bar),
                           tool_button("document-save", "Save", G_CALLBACK(on_save_activate)),
                           FALSE, FALSE, 0);
        gtk_box_pack_start(
            GTK_BOX(bar),
            tool_button("accessories-text-editor", "Add note", G_CALLBACK(on_edit_activate)), FALSE,
            FALSE, 0);
        gtk_box_pack_start(GTK_BOX(bar), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE,
                           4);
        m_plugin_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_style_context_add_class(gtk_widget_get_style_context(m_plugin_bar), "qv-plugin-bar");
        gtk_box_pack_start(GTK_BOX(bar), m_plugin_bar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(vbox), bar, FALSE, FALSE, 2);
    }

    gtk_box_pack_start(GTK_BOX(vbox), build_notebook(), TRUE, TRUE, 0);
    update_title();
    gtk_widget_show_all(m_window);
}

void DesktopHost::update_title() {
    if (!m_window || !m_runtime)
        return;
    std::string title = to_utf8(m_runtime->title());
    if (Tab* t = m_runtime->active_tab()) {
        std::string name = to_utf8(t->title);
        if (t->document && t->document->modified)
            name += "*";
        title = name + " - " + title;
    }
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

// ---- File / Edit / View ---------------------------------------------------------------
void DesktopHost::on_open_file() {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        "Open", GTK_WINDOW(m_window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
        "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "PDF documents");
    gtk_file_filter_add_pattern(filter, "*.pdf");
    gtk_file_filter_add_pattern(filter, "*.PDF");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        gtk_widget_destroy(chooser);
        chooser = nullptr;
        if (name) {
            std::string error;
            if (!m_runtime->open_document(name, &error)) {
                MessageBoxInfo box{QV_MB_ERROR, to_utf16(error), m_runtime->title(), 0, 0};
                m_runtime->show_message_box(box);
            }
            g_free(name);
        }
    }
    if (chooser)
        gtk_widget_destroy(chooser);
}

void DesktopHost::on_save() {
    std::string error;
    if (m_runtime->active_document() && !m_runtime->save_active_document(&error)) {
        MessageBoxInfo box{QV_MB_ERROR, to_utf16(error), m_runtime->title(), 0, 0};
        m_runtime->show_message_box(box);
    }
}

void DesktopHost::on_edit() {
    m_runtime->edit_active_document();
}

void DesktopHost::on_language(int language) {
    if (m_updating_language)
        return;
    m_runtime->set_language(language);
}

} // namespace qvhost
