// The host window: its menus (File, Edit, View), its own tool buttons, the place
// for the plug-in's elements, and the title.
#include "desktop/desktop_host.h"
#include "desktop/desktop_internal.h"
#include "runtime/host_texts.h"
#include "runtime/text.h"

namespace qvhost {

namespace {

// Builds the host's main GTK window and turns menu, button, keyboard and automation input into
// calls on the runtime. Small static handlers get the DesktopHost back from the signal's user data
// and call its on_ methods inside safely. build_window records its widgets in m_labels and
// m_host_items; relabelling, enabling, and the automation queries and presses then find them there
// by key, so it has to run first. The file chooser runs in a nested main loop, and while it is up
// m_file_chooser lets automation inspect and answer it.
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
    safely([&] { host_of(p)->on_close_window(); });
}
void on_previous_tab_activate(GtkWidget*, gpointer p) {
    safely([&] { host_of(p)->on_step_tab(-1); });
}
void on_next_tab_activate(GtkWidget*, gpointer p) {
    safely([&] { host_of(p)->on_step_tab(1); });
}
// Switching between radio items emits "toggled" twice, once for the item turned off and once for
// the one turned on. The active test lets just the second through, so one switch asks for one
// language change.
void on_english(GtkCheckMenuItem* item, gpointer p) {
    if (gtk_check_menu_item_get_active(item))
        safely([&] { host_of(p)->on_language(language_english); });
}
void on_german(GtkCheckMenuItem* item, gpointer p) {
    if (gtk_check_menu_item_get_active(item))
        safely([&] { host_of(p)->on_language(language_german); });
}
// Returning TRUE stops GTK's default handling, which would destroy the window at once. Whether the
// window goes is left to on_close_window, where the user can still cancel.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    safely([&] { host_of(p)->on_close_window(); });
    return TRUE;
}

// Connected handlers run before the window's own key handling, so returning TRUE here also keeps
// the key from the menu shortcuts and the focused widget. With no current runtime, handled stays 0
// and GTK goes on as usual.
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

// The host's own tool buttons, in their order: the automation key of each
// (host_ui, host_items), its icon, its label and what it does.
struct ToolButton {
    const char* key;
    const char* icon;
    HostText label;
    GCallback activate;
};
// The "tool_" prefix matters: host_items picks these buttons out of m_labels by it, and
// update_title compares against "tool_save" and "tool_add_note" in full. A renamed key has to
// change there too.
const ToolButton tool_buttons[] = {
    {"tool_open", "document-open", HostText::tool_open, G_CALLBACK(on_open_activate)},
    {"tool_save", "document-save", HostText::tool_save, G_CALLBACK(on_save_activate)},
    {"tool_add_note", "accessories-text-editor", HostText::tool_add_note,
     G_CALLBACK(on_edit_activate)},
};

// The file chooser's answer when automation picked the file.
constexpr int chosen_by_automation = 1001;

} // namespace

// Creates the widgets from the outside in: window, menu bar, tool area, notebook. Texts and
// enabled states come at the end, once the widgets they apply to have been recorded, and the
// window is shown last, so it first appears complete.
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
                                    ".qv-plugin-bar { padding: 2px 6px; }"
                                    // The seal bar's colour says the worst state at a glance.
                                    "#seal-bar.qv-seal-valid, #seal-bar.qv-seal-valid box "
                                    "{ background: #dff0d8; color: #1e4620; }"
                                    "#seal-bar.qv-seal-unverifiable, "
                                    "#seal-bar.qv-seal-unverifiable box "
                                    "{ background: #fcf3d0; color: #5c4a00; }"
                                    "#seal-bar.qv-seal-changed, #seal-bar.qv-seal-changed box "
                                    "{ background: #f8d7da; color: #721c24; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider, so the one from gtk_css_provider_new can
    // be given up here.
    g_object_unref(css);

    GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(m_window), vbox);
    // The window's shortcuts, shown beside their menu items.
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(m_window), accelerators);
    // The window now holds the group alive, so the plain pointer stays usable when add_item
    // attaches shortcuts to it below.
    g_object_unref(accelerators);

    // Menu bar: File, Edit, View.
    GtkWidget* menubar = gtk_menu_bar_new();
    // Every label of the host's own is made in the host language and remembered,
    // so a language change relabels it.
    auto remember = [&](const char* key, GtkWidget* widget, HostText text) {
        // The widgets are passed in with empty text. Recording them here is what gets them their
        // words, since relabel walks m_labels; a widget left out would stay blank.
        m_labels.push_back(HostLabel{key, widget, text});
        return widget;
    };
    auto add_menu = [&](const char* key, HostText title) {
        GtkWidget* item = remember(key, gtk_menu_item_new_with_mnemonic(""), title);
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(menubar), item);
        return menu;
    };
    // Makes an item that runs cb with this host as user data, and records it twice: in m_labels
    // for its text and state, and in m_host_items so that automation can activate it by key.
    auto add_item = [&](GtkWidget* menu, const char* key, HostText title, GCallback cb,
                        const char* shortcut = nullptr) {
        GtkWidget* item = remember(key, gtk_menu_item_new_with_mnemonic(""), title);
        g_signal_connect(item, "activate", cb, this);
        // A keyval of 0 means no accelerator. It stays 0 when no shortcut is given, as for
        // "add_note", and gtk_accelerator_parse also sets it to 0 for a string it can't read.
        guint keyval = 0;
        GdkModifierType modifiers{};
        if (shortcut)
            gtk_accelerator_parse(shortcut, &keyval, &modifiers);
        if (keyval)
            gtk_widget_add_accelerator(item, "activate", accelerators, keyval, modifiers,
                                       GTK_ACCEL_VISIBLE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        // Menu titles and the Language entry don't pass through here, so
        // activate_host_menu("menu_file") finds nothing and returns false.
        m_host_items[key] = item;
        return item;
    };
    GtkWidget* file = add_menu("menu_file", HostText::menu_file);
    add_item(file, "open", HostText::item_open, G_CALLBACK(on_open_activate), "<Control>o");
    add_item(file, "save", HostText::item_save, G_CALLBACK(on_save_activate), "<Control>s");
    add_item(file, "close_tab", HostText::item_close_tab, G_CALLBACK(on_close_activate),
             "<Control>w");
    gtk_menu_shell_append(GTK_MENU_SHELL(file), gtk_separator_menu_item_new());
    add_item(file, "quit", HostText::item_quit, G_CALLBACK(on_quit_activate), "<Control>q");
    GtkWidget* edit = add_menu("menu_edit", HostText::menu_edit);
    add_item(edit, "add_note", HostText::item_add_note, G_CALLBACK(on_edit_activate));
    GtkWidget* view = add_menu("menu_view", HostText::menu_view);
    GtkWidget* lang_item =
        remember("item_language", gtk_menu_item_new_with_mnemonic(""), HostText::item_language);
    GtkWidget* lang_menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(lang_item), lang_menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(view), lang_item);
    // The two language names are fixed and not remembered in m_labels, so each language is listed
    // under its own name whichever one is in use.
    m_language_en = gtk_radio_menu_item_new_with_label(nullptr, "English");
    m_language_de = gtk_radio_menu_item_new_with_label_from_widget(
        GTK_RADIO_MENU_ITEM(m_language_en), "Deutsch");
    // The starting choice is made before the "toggled" handlers are connected. The other way
    // round, building the menu could already call on_language.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_runtime->language() == language_german
                                                           ? m_language_de
                                                           : m_language_en),
                                   TRUE);
    g_signal_connect(m_language_en, "toggled", G_CALLBACK(on_english), this);
    g_signal_connect(m_language_de, "toggled", G_CALLBACK(on_german), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(lang_menu), m_language_en);
    gtk_menu_shell_append(GTK_MENU_SHELL(lang_menu), m_language_de);
    gtk_menu_shell_append(GTK_MENU_SHELL(view), gtk_separator_menu_item_new());
    add_item(view, "previous_tab", HostText::item_previous_tab,
             G_CALLBACK(on_previous_tab_activate), "<Control>Page_Up");
    add_item(view, "next_tab", HostText::item_next_tab, G_CALLBACK(on_next_tab_activate),
             "<Control>Page_Down");
    gtk_box_pack_start(GTK_BOX(vbox), menubar, FALSE, FALSE, 0);

    // The host's own tool buttons, then the plug-in's area. The buttons are the
    // same in the ribbon's Home category and on the classic toolbar.
    auto add_tool_buttons = [&](GtkWidget* box) {
        // "clicked" and "activate" both pass the widget and the user data, so a button can share
        // its handler with the menu item that does the same thing.
        for (const auto& tool : tool_buttons) {
            GtkWidget* b = gtk_button_new_from_icon_name(tool.icon, GTK_ICON_SIZE_LARGE_TOOLBAR);
            remember(tool.key, b, tool.label);
            // GTK may hide the icon of a button that also has a label, depending on the desktop's
            // settings. This keeps both visible once relabel has set the text.
            gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
            gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
            g_signal_connect(b, "clicked", tool.activate, this);
            gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
        }
    };
    // One of two layouts is built. The ribbon sets m_signature_panel as the place for plug-in
    // elements, the classic toolbar sets m_plugin_bar; neither branch touches the other's field.
    if (m_options.runtime.ui_form == UiForm::ribbon) {
        m_ribbon = gtk_notebook_new();
        GtkWidget* home = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        add_tool_buttons(home);
        gtk_notebook_append_page(GTK_NOTEBOOK(m_ribbon), home,
                                 remember("ribbon_home", gtk_label_new(""), HostText::ribbon_home));
        // The Protect category with its Signature panel, where plug-in elements appear.
        GtkWidget* protect = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_style_context_add_class(gtk_widget_get_style_context(panel), "qv-ribbon-panel");
        m_signature_panel = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        // A minimum size keeps the panel from collapsing to nothing while it has no elements in
        // it.
        gtk_widget_set_size_request(m_signature_panel, 90, 64);
        GtkWidget* title =
            remember("panel_signature", gtk_label_new(""), HostText::panel_signature);
        gtk_style_context_add_class(gtk_widget_get_style_context(title), "qv-ribbon-panel-title");
        gtk_box_pack_start(GTK_BOX(panel), m_signature_panel, TRUE, TRUE, 0);
        gtk_box_pack_end(GTK_BOX(panel), title, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(protect), panel, FALSE, FALSE, 4);
        gtk_notebook_append_page(
            GTK_NOTEBOOK(m_ribbon), protect,
            remember("ribbon_protect", gtk_label_new(""), HostText::ribbon_protect));
        gtk_box_pack_start(GTK_BOX(vbox), m_ribbon, FALSE, FALSE, 0);
    } else {
        GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        add_tool_buttons(bar);
        gtk_box_pack_start(GTK_BOX(bar), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE,
                           4);
        m_plugin_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_style_context_add_class(gtk_widget_get_style_context(m_plugin_bar), "qv-plugin-bar");
        gtk_box_pack_start(GTK_BOX(bar), m_plugin_bar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(vbox), bar, FALSE, FALSE, 2);
    }

    // The notebook is the one child packed to expand, so it takes the height that the menu bar and
    // the tool area leave over.
    gtk_box_pack_start(GTK_BOX(vbox), build_notebook(), TRUE, TRUE, 0);
    relabel();
    update_title();
    gtk_widget_show_all(m_window);
}

// Sets the text of each remembered widget for the runtime's current language. It can be repeated
// at will, and serves both the first fill in build_window and later changes through
// language_changed.
void DesktopHost::relabel() {
    const int language = m_runtime->language();
    for (const auto& l : m_labels) {
        const std::string text = host_text(l.text, language);
        // The setter depends on the widget's kind. Menu items have underlining turned on, so an
        // underscore in the text marks the mnemonic letter instead of being shown.
        if (GTK_IS_MENU_ITEM(l.widget)) {
            gtk_menu_item_set_use_underline(GTK_MENU_ITEM(l.widget), TRUE);
            gtk_menu_item_set_label(GTK_MENU_ITEM(l.widget), text.c_str());
        } else if (GTK_IS_BUTTON(l.widget)) {
            gtk_button_set_label(GTK_BUTTON(l.widget), text.c_str());
        } else if (GTK_IS_LABEL(l.widget)) {
            gtk_label_set_text(GTK_LABEL(l.widget), text.c_str());
        }
    }
    // The tabs' close buttons say it in the host language too.
    const std::string close = host_text(HostText::close_tab_tooltip, language);
    for (const auto& [page, tab] : m_pages) {
        (void)tab;
        if (GtkWidget* button = close_button_of(page))
            gtk_widget_set_tooltip_text(button, close.c_str());
    }
    // The language menu shows the language in use, however it was chosen.
    m_updating_language = true;
    gtk_check_menu_item_set_active(
        GTK_CHECK_MENU_ITEM(language == language_german ? m_language_de : m_language_en), TRUE);
    m_updating_language = false;
}

// Does nothing without a window. Tabs whose seal check isn't done are passed over, as they have no
// result to say again.
void DesktopHost::language_changed() {
    if (!m_window)
        return;
    relabel();
    // The seal bars say it in the new language too.
    for (Tab* tab : m_runtime->open_tabs())
        if (tab->seal_check == SealCheck::done)
            signatures_checked(*tab);
}

// Reports each remembered label by key, read back from the widget itself rather than from
// host_text, so the answer is what the window really holds.
nlohmann::json DesktopHost::host_ui() {
    nlohmann::json ui = nlohmann::json::object();
    for (const auto& l : m_labels) {
        const char* text = GTK_IS_MENU_ITEM(l.widget)
                               ? gtk_menu_item_get_label(GTK_MENU_ITEM(l.widget))
                           : GTK_IS_BUTTON(l.widget) ? gtk_button_get_label(GTK_BUTTON(l.widget))
                                                     : gtk_label_get_text(GTK_LABEL(l.widget));
        ui[l.key] = text ? text : "";
    }
    return ui;
}

namespace {

// Match function for gtk_accel_group_find: it picks the entry by the identity of its closure, not
// by key or modifiers.
gboolean is_closure(GtkAccelKey*, GClosure* closure, gpointer wanted) {
    return closure == wanted;
}

// The shortcut a menu item shows beside its label ("Ctrl+S"), read from the
// accelerators attached to it; empty for none.
std::string shown_accelerator(GtkWidget* widget) {
    std::string shown;
    GList* closures = gtk_widget_list_accel_closures(widget);
    // Stops at the first visible accelerator that gives a text. The closures belong to GTK; just
    // the list holding them is freed afterwards.
    for (GList* l = closures; l && shown.empty(); l = l->next) {
        auto* closure = static_cast<GClosure*>(l->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        GtkAccelKey* key = group ? gtk_accel_group_find(group, &is_closure, closure) : nullptr;
        if (key && (key->accel_flags & GTK_ACCEL_VISIBLE)) {
            gchar* label = gtk_accelerator_get_label(key->accel_key, key->accel_mods);
            shown = label ? label : "";
            g_free(label);
        }
    }
    g_list_free(closures);
    return shown;
}

} // namespace

// Reports what can be pressed: the items in m_host_items and the tool buttons. "menu_file" or
// "ribbon_home" is skipped, while "tool_open" is kept with an empty "accel", since shortcuts are
// attached to menu items alone.
nlohmann::json DesktopHost::host_items() {
    nlohmann::json items = nlohmann::json::object();
    for (const auto& l : m_labels) {
        const std::string key = l.key;
        // This test also makes the button cast below valid: a label that gets past it and isn't a
        // menu item has a "tool_" key, and so is a button.
        const bool item = m_host_items.count(key) != 0;
        if (!item && key.rfind("tool_", 0) != 0)
            continue;
        const char* label = GTK_IS_MENU_ITEM(l.widget)
                                ? gtk_menu_item_get_label(GTK_MENU_ITEM(l.widget))
                                : gtk_button_get_label(GTK_BUTTON(l.widget));
        items[key] = {{"label", label ? label : ""},
                      {"enabled", gtk_widget_is_sensitive(l.widget) != FALSE},
                      {"accel", item ? shown_accelerator(l.widget) : std::string()}};
    }
    return items;
}

// Takes GTK's accelerator notation, so "<Control>s" becomes the key s with the Control modifier.
// True means that the press and release were delivered, not that something acted on them; false
// means an unreadable string or no realized window.
bool DesktopHost::press_host_key(const std::string& accelerator) {
    guint keyval = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
    GdkWindow* window = m_window ? gtk_widget_get_window(m_window) : nullptr;
    if (!keyval || !window)
        return false;
    // The events the keyboard would send, with the key's code in the keyboard's
    // layout (shortcuts are matched by it), handled as GTK handles any event: the
    // window's shortcuts and mnemonics first, then the focused widget.
    GdkDisplay* display = gdk_window_get_display(window);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event owns a reference to its window and gdk_event_free drops it, so one has to be added
    // here.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = gtk_get_current_event_time();
    event->key.state = modifiers;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // The first place the keyval has in the layout is used. If it has none, the hardware code
    // stays 0 and the event is still sent.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &count) &&
        count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    if (GdkSeat* seat = gdk_display_get_default_seat(display))
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    // The same event is sent again as the release, so it carries the same key, modifiers and time.
    event->key.type = GDK_KEY_RELEASE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    return true;
}

// The item's handler runs inside this call. For "open" that includes the chooser's nested loop, so
// the call returns only after the chooser has closed.
bool DesktopHost::activate_host_menu(const std::string& item) {
    auto it = m_host_items.find(item);
    if (it == m_host_items.end())
        return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
    return true;
}

void DesktopHost::on_close_window() {
    // As GNOME applications do: unsaved documents are asked about first, and a
    // cancel keeps the window.
    if (m_runtime->confirm_close_documents())
        quit();
}

void DesktopHost::update_title() {
    if (!m_window || !m_runtime)
        return;
    std::string title = to_utf8(m_runtime->title());
    // A tab that is closing is still the active one until the next is chosen.
    Tab* t = m_runtime->active_tab();
    // Treating a closing tab as none takes its name out of the title and turns off the commands
    // that would act on it.
    if (t && !t->open)
        t = nullptr;
    if (t) {
        std::string name = to_utf8(t->title);
        if (t->document && t->document->modified)
            name += "*";
        // A modified document in a tab titled "a.pdf" gives "a.pdf* - " followed by the runtime's
        // title; without a tab, the runtime's title stands alone.
        title = name + " - " + title;
    }
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    // What acts on a document or a tab is off while there is none.
    const bool document = t && t->document;
    // Keys not named here, such as "open", "quit" and the tab steps, keep their state. "close_tab"
    // needs just an open tab, the save and note commands need a document in it.
    for (const auto& l : m_labels) {
        const std::string key = l.key;
        if (key == "save" || key == "tool_save" || key == "add_note" || key == "tool_add_note")
            gtk_widget_set_sensitive(l.widget, document);
        else if (key == "close_tab")
            gtk_widget_set_sensitive(l.widget, t != nullptr);
    }
}

// Just the sign of step counts, and a call moves by one page. GTK doesn't wrap around: at the
// first or last page the notebook stays where it is.
void DesktopHost::on_step_tab(int step) {
    if (step < 0)
        gtk_notebook_prev_page(GTK_NOTEBOOK(m_notebook));
    else
        gtk_notebook_next_page(GTK_NOTEBOOK(m_notebook));
}

// ---- File / Edit / View ---------------------------------------------------------------
void DesktopHost::on_open_file() {
    // gtk_dialog_run keeps handling events, so a second request can arrive while the chooser is
    // up. It is dropped, as there is one m_file_chooser to track.
    if (m_file_chooser)
        return;
    const int language = m_runtime->language();
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        host_text(HostText::chooser_title, language).c_str(), GTK_WINDOW(m_window),
        GTK_FILE_CHOOSER_ACTION_OPEN, host_text(HostText::button_cancel, language).c_str(),
        GTK_RESPONSE_CANCEL, host_text(HostText::button_open, language).c_str(),
        GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, host_text(HostText::chooser_filter, language).c_str());
    // The patterns are matched with regard to case, hence one for each spelling.
    gtk_file_filter_add_pattern(filter, "*.pdf");
    gtk_file_filter_add_pattern(filter, "*.PDF");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    // Starts in the active document's folder: "/a/b/c.pdf" opens "/a/b". A bare file name has no
    // parent path, and the chooser then keeps its own default.
    if (Document* d = m_runtime->active_document()) {
        const auto folder = std::filesystem::path(d->path).parent_path();
        if (!folder.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    }
    // Set before the event goes out and the loop starts, because open_file_chooser and
    // answer_file_chooser work only while this is non-null.
    m_file_chooser = chooser;
    m_runtime->emit(
        {{"event", "file_chooser"}, {"title", gtk_window_get_title(GTK_WINDOW(chooser))}});
    const int response = gtk_dialog_run(GTK_DIALOG(chooser));
    // Both ways of getting a name allocate it with GLib, so a single g_free serves for either. It
    // stays null on cancel or when the dialog is closed.
    char* name = nullptr;
    if (response == GTK_RESPONSE_ACCEPT)
        name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    else if (response == chosen_by_automation && !m_chosen_file.empty())
        name = g_strdup(m_chosen_file.c_str());
    // Cleared before the dialog is destroyed, so automation can't reach a dead widget. The chosen
    // path goes too, so it can't carry over into the next chooser.
    m_file_chooser = nullptr;
    m_chosen_file.clear();
    gtk_widget_destroy(chooser);
    // Sent for a cancel as well, with an empty path, and before the document is opened.
    m_runtime->emit({{"event", "file_chooser_closed"}, {"path", name ? name : ""}});
    if (!name)
        return;
    std::string error;
    if (!m_runtime->open_document(name, &error))
        show_error(error);
    g_free(name);
}

nlohmann::json DesktopHost::open_file_chooser() {
    if (!m_file_chooser)
        return nullptr;
    return {{"title", gtk_window_get_title(GTK_WINDOW(m_file_chooser))}, {"action", "open"}};
}

// An empty path cancels. True means that a chooser was up and got the answer; the file itself is
// opened later, when on_open_file comes out of its loop, and a failure there is shown as an error
// box.
bool DesktopHost::answer_file_chooser(const std::string& path) {
    if (!m_file_chooser)
        return false;
    if (path.empty()) {
        gtk_dialog_response(GTK_DIALOG(m_file_chooser), GTK_RESPONSE_CANCEL);
        return true;
    }
    // As a user picking the file. The chooser's own Open answer would wait for
    // its folder to load before it takes a name, so the path comes on its own.
    m_chosen_file = path;
    // The path has to be stored before this, since the response ends the loop that reads it. GTK's
    // own response ids are negative, so this positive one can't be mistaken for Open or Cancel.
    gtk_dialog_response(GTK_DIALOG(m_file_chooser), chosen_by_automation);
    return true;
}

void DesktopHost::show_error(const std::string& text) {
    MessageBoxInfo box;
    box.type = QV_MB_ERROR;
    box.text = to_utf16(text);
    box.caption = m_runtime->title();
    m_runtime->show_message_box(box);
}

// Without an active document the save isn't tried and no error appears; a box comes up only when a
// save was tried and failed.
void DesktopHost::on_save() {
    std::string error;
    if (m_runtime->active_document() && !m_runtime->save_active_document(&error))
        show_error(error);
}

void DesktopHost::on_edit() {
    m_runtime->edit_active_document();
}

void DesktopHost::on_language(int language) {
    // Set while relabel moves the radio mark to the language already in use, when there is nothing
    // to change.
    if (m_updating_language)
        return;
    m_runtime->set_language(language);
}

} // namespace qvhost
