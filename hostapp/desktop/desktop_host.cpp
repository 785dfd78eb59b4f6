#include "desktop/desktop_host.h"

#include "runtime/imaging.h"
#include "runtime/text.h"

#include <poppler.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace qvhost {

using json = nlohmann::json;

namespace {

constexpr int page_gap = 12;

GdkPixbuf* pixbuf_of(const QvImage& image) {
    if (image.pixels.empty())
        return nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* data = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
            guchar* d = data + y * stride + x * 3;
            d[0] = static_cast<guchar>(p >> 16);
            d[1] = static_cast<guchar>(p >> 8);
            d[2] = static_cast<guchar>(p);
        }
    return pb;
}

GtkWidget* image_widget(const QvImage& image, int size) {
    GdkPixbuf* pb = pixbuf_of(image);
    if (!pb)
        return nullptr;
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, size, size, GDK_INTERP_BILINEAR);
    g_object_unref(pb);
    GtkWidget* w = gtk_image_new_from_pixbuf(scaled);
    g_object_unref(scaled);
    return w;
}

// Popup menus position and grab from the event that opened them; a press that
// came through automation has none, so one is made for it.
GdkEvent* make_trigger_event(GtkWidget* widget) {
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_PRESS);
    GdkWindow* window = gtk_widget_get_window(widget);
    ev->button.window = window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
    ev->button.time = gtk_get_current_event_time();
    ev->button.button = 1;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (seat)
        gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
    return ev;
}

void popup_at(GtkWidget* menu, GtkWidget* anchor) {
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger)
        trigger = make_trigger_event(anchor);
    gtk_menu_popup_at_widget(GTK_MENU(menu), anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // Without a window manager the anchored placement is not always applied;
    // place the menu's window below the anchor ourselves.
    GtkWidget* top = gtk_widget_get_toplevel(menu);
    GdkWindow* anchor_window = gtk_widget_get_window(anchor);
    if (top && GTK_IS_WINDOW(top) && anchor_window) {
        int ox = 0, oy = 0;
        gdk_window_get_origin(anchor_window, &ox, &oy);
        GtkAllocation a;
        gtk_widget_get_allocation(anchor, &a);
        gtk_window_move(GTK_WINDOW(top), ox + a.x, oy + a.y + a.height);
    }
}

void clear_container(GtkWidget* container) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* c = children; c; c = c->next)
        gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
}

// GTK signal trampolines. Each catches, so nothing propagates into GTK.
template <typename F>
void safely(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarvel-host: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quarvel-host: unexpected failure in a UI handler\n");
    }
}

DesktopHost* host_of(gpointer p) { return static_cast<DesktopHost*>(p); }

void on_open_activate(GtkWidget*, gpointer p) { safely([&] { host_of(p)->on_open_file(); }); }
void on_save_activate(GtkWidget*, gpointer p) { safely([&] { host_of(p)->on_save(); }); }
void on_edit_activate(GtkWidget*, gpointer p) { safely([&] { host_of(p)->on_edit(); }); }
void on_close_activate(GtkWidget*, gpointer p) { safely([&] { host_of(p)->on_close_active_tab(); }); }
void on_quit_activate(GtkWidget*, gpointer p) { safely([&] { host_of(p)->quit(); }); }
void on_english(GtkCheckMenuItem* item, gpointer p) {
    if (gtk_check_menu_item_get_active(item))
        safely([&] { host_of(p)->on_language(language_english); });
}
void on_german(GtkCheckMenuItem* item, gpointer p) {
    if (gtk_check_menu_item_get_active(item))
        safely([&] { host_of(p)->on_language(language_german); });
}
void on_switch(GtkNotebook*, GtkWidget* page, guint, gpointer p) {
    safely([&] { host_of(p)->on_switch_page(page); });
}
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    safely([&] { host_of(p)->quit(); });
    return TRUE;
}
void on_page_allocate(GtkWidget* page, GdkRectangle* alloc, gpointer p) {
    safely([&] { host_of(p)->on_page_size(page, alloc->width, alloc->height); });
}

struct CloseData {
    DesktopHost* host;
    GtkWidget* page;
};
void on_close_clicked(GtkWidget*, gpointer p) {
    auto* d = static_cast<CloseData*>(p);
    safely([&] { d->host->on_tab_close_clicked(d->page); });
}
void free_close_data(gpointer p, GClosure*) { delete static_cast<CloseData*>(p); }

struct ButtonData {
    DesktopHost* host;
    QvToolbarButton* button;
    QvRibbonElement* element;
};
void on_button_clicked(GtkWidget* w, gpointer p) {
    auto* d = static_cast<ButtonData*>(p);
    safely([&] {
        if (d->button)
            d->host->on_toolbar_button_clicked(w, d->button);
        else
            d->host->on_ribbon_button_clicked(w, d->element);
    });
}
void free_button_data(gpointer p, GClosure*) { delete static_cast<ButtonData*>(p); }

gboolean rebuild_idle(gpointer p) {
    safely([&] { host_of(p)->rebuild_elements(); });
    return G_SOURCE_REMOVE;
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

// ---- document views ---------------------------------------------------------------
struct DesktopHost::DocumentView {
    PopplerDocument* pdf = nullptr;
    std::vector<unsigned char> bytes;
    GtkWidget* area = nullptr;
    int last_width = 0;
    ~DocumentView() {
        if (pdf)
            g_object_unref(pdf);
    }
};

namespace {
gboolean draw_trampoline(GtkWidget* w, cairo_t* cr, gpointer p) {
    gboolean r = FALSE;
    safely([&] { r = host_of(p)->on_draw_page(w, cr); });
    return r;
}
} // namespace

gboolean DesktopHost::on_draw_page(GtkWidget* widget, cairo_t* cr) {
    DocumentView* view = nullptr;
    for (auto& [page, v] : m_views)
        if (v->area == widget)
            view = v.get();
    const int width = gtk_widget_get_allocated_width(widget);
    cairo_set_source_rgb(cr, 0.82, 0.83, 0.85);
    cairo_paint(cr);
    if (!view || !view->pdf)
        return TRUE;
    const int n = poppler_document_get_n_pages(view->pdf);
    double y = page_gap;
    for (int i = 0; i < n; ++i) {
        PopplerPage* page = poppler_document_get_page(view->pdf, i);
        if (!page)
            continue;
        double pw = 0, ph = 0;
        poppler_page_get_size(page, &pw, &ph);
        // Zoom to width: the page fills the view less a margin on each side.
        const double scale = std::max(0.05, (width - 2.0 * page_gap) / pw);
        cairo_save(cr);
        cairo_translate(cr, page_gap, y);
        cairo_scale(cr, scale, scale);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, pw, ph);
        cairo_fill(cr);
        poppler_page_render(page, cr);
        cairo_restore(cr);
        y += ph * scale + page_gap;
        g_object_unref(page);
    }
    const int needed = static_cast<int>(y);
    if (gtk_widget_get_allocated_height(widget) != needed && view->last_width != width) {
        view->last_width = width;
        gtk_widget_set_size_request(widget, -1, needed);
    }
    return TRUE;
}

// ---- construction ---------------------------------------------------------------
DesktopHost::DesktopHost(DesktopOptions options) : m_options(std::move(options)) {}

DesktopHost::~DesktopHost() {
    if (m_rebuild_source)
        g_source_remove(m_rebuild_source);
    m_automation.reset();
    if (m_runtime) {
        m_runtime->unload_plugin();
        m_runtime->set_event_sink(nullptr);
    }
    m_runtime.reset();
    m_views.clear();
}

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
    m_language_de = gtk_radio_menu_item_new_with_label_from_widget(GTK_RADIO_MENU_ITEM(m_language_en), "Deutsch");
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_runtime->language() == language_german ? m_language_de : m_language_en), TRUE);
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
        gtk_box_pack_start(GTK_BOX(home), tool_button("document-open", "Open", G_CALLBACK(on_open_activate)), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(home), tool_button("document-save", "Save", G_CALLBACK(on_save_activate)), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(home), tool_button("accessories-text-editor", "Add note", G_CALLBACK(on_edit_activate)), FALSE, FALSE, 0);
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
        gtk_box_pack_start(GTK_BOX(bar), tool_button("document-open", "Open", G_CALLBACK(on_open_activate)), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(bar), tool_button("document-save", "Save", G_CALLBACK(on_save_activate)), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(bar), tool_button("accessories-text-editor", "Add note", G_CALLBACK(on_edit_activate)), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(bar), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 4);
        m_plugin_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_style_context_add_class(gtk_widget_get_style_context(m_plugin_bar), "qv-plugin-bar");
        gtk_box_pack_start(GTK_BOX(bar), m_plugin_bar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(vbox), bar, FALSE, FALSE, 2);
    }

    m_notebook = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(m_notebook), TRUE);
    g_signal_connect(m_notebook, "switch-page", G_CALLBACK(on_switch), this);
    gtk_box_pack_start(GTK_BOX(vbox), m_notebook, TRUE, TRUE, 0);
    update_title();
    gtk_widget_show_all(m_window);
}

int DesktopHost::run() {
    m_runtime = std::make_unique<HostRuntime>(m_options.runtime, this);
    if (m_options.automation_stdio || !m_options.automation_socket.empty()) {
        m_automation = std::make_unique<AutomationServer>(*m_runtime, *this);
        std::string error;
        if (m_options.automation_stdio)
            m_automation->serve_stdio(&error, 0, m_options.automation_out_fd);
        if (!m_options.automation_socket.empty() && !m_automation->serve_socket(m_options.automation_socket, &error)) {
            std::fprintf(stderr, "quarvel-host: automation socket: %s\n", error.c_str());
            return 2;
        }
    }
    m_runtime->set_event_sink([this](const json& e) {
        if (m_automation)
            m_automation->post_event(e);
    });
    build_window();
    if (!m_options.plugin.empty()) {
        std::string error;
        if (!m_runtime->load_plugin(m_options.plugin, &error))
            std::fprintf(stderr, "quarvel-host: %s\n", error.c_str());
    }
    for (const auto& doc : m_options.documents) {
        std::string error;
        if (!m_runtime->open_document(doc, &error))
            std::fprintf(stderr, "quarvel-host: %s\n", error.c_str());
    }
    m_runtime->emit({{"event", "ready"}, {"title", to_utf8(m_runtime->title())}});
    gtk_main();
    // Plug-in tabs and the plug-in go while the widgets still exist.
    if (m_automation)
        m_automation.reset();
    m_runtime->unload_plugin();
    if (m_window)
        gtk_widget_destroy(m_window);
    m_window = nullptr;
    return 0;
}

// ---- tabs ------------------------------------------------------------------------
GtkWidget* DesktopHost::make_tab_label(Tab& tab, GtkWidget* page) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* label = gtk_label_new(to_utf8(tab.title).c_str());
    gtk_widget_set_name(label, "tab-title");
    GtkWidget* close = gtk_button_new_from_icon_name("window-close", GTK_ICON_SIZE_MENU);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(close, "Close");
    g_signal_connect_data(close, "clicked", G_CALLBACK(on_close_clicked), new CloseData{this, page},
                          &free_close_data, GConnectFlags(0));
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    return box;
}

void* DesktopHost::create_tab_page(Tab& tab, bool activate) {
    GtkWidget* page = nullptr;
    void* container = nullptr;
    if (tab.document) {
        auto view = std::make_unique<DocumentView>();
        view->bytes = tab.document->bytes;
        GBytes* gb = g_bytes_new_static(view->bytes.data(), view->bytes.size());
        view->pdf = poppler_document_new_from_bytes(gb, nullptr, nullptr);
        g_bytes_unref(gb);
        page = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(page), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        view->area = gtk_drawing_area_new();
        g_signal_connect(view->area, "draw", G_CALLBACK(draw_trampoline), this);
        gtk_container_add(GTK_CONTAINER(page), view->area);
        m_views[page] = std::move(view);
    } else {
        // The plug-in's tab: an empty box it fills with its own widgets.
        page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        container = page;
    }
    gtk_widget_set_hexpand(page, TRUE);
    gtk_widget_set_vexpand(page, TRUE);
    g_signal_connect(page, "size-allocate", G_CALLBACK(on_page_allocate), this);
    m_pages[page] = &tab;
    tab.native_page = page;
    GtkAllocation alloc;
    gtk_widget_get_allocation(m_notebook, &alloc);
    if (alloc.width > 1) {
        tab.width = alloc.width;
        tab.height = std::max(1, alloc.height - 30);
    }
    gtk_widget_show_all(page);
    const int index = gtk_notebook_append_page(GTK_NOTEBOOK(m_notebook), page, make_tab_label(tab, page));
    gtk_notebook_set_tab_reorderable(GTK_NOTEBOOK(m_notebook), page, TRUE);
    if (activate)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_notebook), index);
    return container;
}

void DesktopHost::destroy_tab_page(Tab& tab) {
    auto* page = static_cast<GtkWidget*>(tab.native_page);
    if (!page)
        return;
    tab.native_page = nullptr;
    m_pages.erase(page);
    const int index = gtk_notebook_page_num(GTK_NOTEBOOK(m_notebook), page);
    if (index >= 0)
        gtk_notebook_remove_page(GTK_NOTEBOOK(m_notebook), index);
    m_views.erase(page);
    update_title();
}

void DesktopHost::show_tab(Tab& tab) {
    auto* page = static_cast<GtkWidget*>(tab.native_page);
    if (!page)
        return;
    const int index = gtk_notebook_page_num(GTK_NOTEBOOK(m_notebook), page);
    if (index >= 0 && gtk_notebook_get_current_page(GTK_NOTEBOOK(m_notebook)) != index)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_notebook), index);
    update_title();
}

Tab* DesktopHost::tab_of_page(GtkWidget* page) {
    auto it = m_pages.find(page);
    return it == m_pages.end() ? nullptr : it->second;
}

void DesktopHost::on_switch_page(GtkWidget* page) {
    Tab* t = tab_of_page(page);
    if (t && m_runtime)
        m_runtime->tab_activated(t);
    update_title();
}

void DesktopHost::on_tab_close_clicked(GtkWidget* page) {
    if (Tab* t = tab_of_page(page))
        m_runtime->close_tab(t->id);
}

void DesktopHost::on_close_active_tab() {
    if (Tab* t = m_runtime->active_tab())
        m_runtime->close_tab(t->id);
}

void DesktopHost::on_page_size(GtkWidget* page, int width, int height) {
    if (Tab* t = tab_of_page(page))
        m_runtime->tab_resized(*t, width, height);
}

void DesktopHost::document_changed(Document& doc) {
    if (doc.tab && doc.tab->native_page) {
        auto* page = static_cast<GtkWidget*>(doc.tab->native_page);
        GtkWidget* label_box = gtk_notebook_get_tab_label(GTK_NOTEBOOK(m_notebook), page);
        if (label_box) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(label_box));
            if (children && GTK_IS_LABEL(children->data)) {
                std::string text = to_utf8(doc.tab->title) + (doc.modified ? " *" : "");
                gtk_label_set_text(GTK_LABEL(children->data), text.c_str());
            }
            g_list_free(children);
        }
    }
    update_title();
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
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Open", GTK_WINDOW(m_window), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                     GTK_RESPONSE_ACCEPT, nullptr);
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

void DesktopHost::on_edit() { m_runtime->edit_active_document(); }

void DesktopHost::on_language(int language) {
    if (m_updating_language)
        return;
    m_runtime->set_language(language);
}

// ---- plug-in elements ----------------------------------------------------------
void DesktopHost::elements_changed() {
    if (!m_rebuild_source)
        m_rebuild_source = g_idle_add(&rebuild_idle, this);
}

void DesktopHost::rebuild_elements() {
    m_rebuild_source = 0;
    if (!m_runtime || !m_window)
        return;
    // Rebuilding would pull the anchor out from under an open popup menu.
    if (m_popup)
        return;
    m_updating_language = true;
    gtk_check_menu_item_set_active(
        GTK_CHECK_MENU_ITEM(m_runtime->language() == language_german ? m_language_de : m_language_en), TRUE);
    m_updating_language = false;
    m_button_widgets.clear();
    if (m_plugin_bar) {
        clear_container(m_plugin_bar);
        for (auto& toolbar : m_runtime->toolbars()) {
            if (!toolbar->shown)
                continue;
            for (auto* b : toolbar->buttons) {
                GtkWidget* w = gtk_button_new_with_label(to_utf8(b->title).c_str());
                if (GtkWidget* img = image_widget(b->icon, 24)) {
                    gtk_button_set_image(GTK_BUTTON(w), img);
                    gtk_button_set_always_show_image(GTK_BUTTON(w), TRUE);
                }
                gtk_button_set_relief(GTK_BUTTON(w), GTK_RELIEF_NONE);
                gtk_widget_set_tooltip_text(w, to_utf8(b->tooltip).c_str());
                gtk_widget_set_name(w, b->name.c_str());
                gtk_widget_set_sensitive(w, HostRuntime::button_enabled(*b));
                g_signal_connect_data(w, "clicked", G_CALLBACK(on_button_clicked), new ButtonData{this, b, nullptr},
                                      &free_button_data, GConnectFlags(0));
                gtk_box_pack_start(GTK_BOX(m_plugin_bar), w, FALSE, FALSE, 0);
                m_button_widgets[b->name] = w;
            }
        }
        gtk_widget_show_all(m_plugin_bar);
    }
    if (m_signature_panel && m_runtime->ribbon_bar()) {
        clear_container(m_signature_panel);
        for (auto& c : m_runtime->ribbon_bar()->categories)
            for (auto& p : c->panels) {
                if (p->name != "Protect_Panel_Signature")
                    continue;
                for (auto& e : p->elements) {
                    GtkWidget* w = gtk_button_new();
                    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
                    if (GtkWidget* img = image_widget(e->large_image, 32))
                        gtk_box_pack_start(GTK_BOX(box), img, FALSE, FALSE, 0);
                    std::string label = to_utf8(e->title) + (e->sub_items.empty() ? "" : " \u25BE");
                    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label.c_str()), FALSE, FALSE, 0);
                    gtk_container_add(GTK_CONTAINER(w), box);
                    gtk_button_set_relief(GTK_BUTTON(w), GTK_RELIEF_NONE);
                    std::string tip = to_utf8(e->tooltip_title);
                    if (!e->tooltip_description.empty())
                        tip += "\n" + to_utf8(e->tooltip_description);
                    gtk_widget_set_tooltip_text(w, tip.c_str());
                    gtk_widget_set_name(w, e->name.c_str());
                    gtk_widget_set_sensitive(w, HostRuntime::element_enabled(*e));
                    g_signal_connect_data(w, "clicked", G_CALLBACK(on_button_clicked),
                                          new ButtonData{this, nullptr, e.get()}, &free_button_data, GConnectFlags(0));
                    gtk_box_pack_start(GTK_BOX(m_signature_panel), w, FALSE, FALSE, 0);
                    m_button_widgets[e->name] = w;
                }
            }
        gtk_widget_show_all(m_signature_panel);
        // The plug-in's commands live on the Protect tab; show it once they exist.
        if (!m_button_widgets.empty() && m_ribbon)
            gtk_notebook_set_current_page(GTK_NOTEBOOK(m_ribbon), 1);
    }
}

void DesktopHost::on_toolbar_button_clicked(GtkWidget* widget, QvToolbarButton* button) {
    int ox = 0, oy = 0;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
    m_pressed_widget = widget;
    // The point below the button's left edge, where a drop-down menu opens.
    m_runtime->press_toolbar_button(*button, ox + a.x, oy + a.y + a.height);
    m_pressed_widget = nullptr;
}

bool DesktopHost::press_toolbar_button(QvToolbarButton& button) {
    if (m_button_widgets.count(button.name)) {
        QvToolbarButton* b = &button;
        when_placed(button.name, [this, b](GtkWidget* w) { on_toolbar_button_clicked(w, b); }, 40);
        return true;
    }
    return m_runtime->press_toolbar_button(button, 0, 0);
}

// ---- popup menus ---------------------------------------------------------------
struct DesktopHost::PopupState {
    GtkWidget* menu = nullptr;
    GMainLoop* loop = nullptr;
    QvMenuItem* chosen = nullptr;
    QvRibbonElement* chosen_element = nullptr;
    std::vector<std::pair<QvMenuItem*, GtkWidget*>> items;
    std::vector<std::pair<QvRibbonElement*, GtkWidget*>> elements;
    bool finished = false;
};

namespace {
struct PopupItemData {
    DesktopHost* host;
    QvMenuItem* item;
};
void on_popup_item_activate(GtkWidget*, gpointer p) {
    auto* d = static_cast<PopupItemData*>(p);
    safely([&] { d->host->on_popup_item(d->item); });
}
void free_popup_item(gpointer p, GClosure*) { delete static_cast<PopupItemData*>(p); }
gboolean popup_done_idle(gpointer p) {
    safely([&] { host_of(p)->on_popup_done(); });
    return G_SOURCE_REMOVE;
}
void on_popup_deactivate(GtkMenuShell*, gpointer p) {
    // The item's activate signal follows deactivate; finish once it has run.
    g_idle_add(&popup_done_idle, p);
}
} // namespace

void DesktopHost::on_popup_item(QvMenuItem* item) {
    if (m_popup)
        m_popup->chosen = item;
}

void DesktopHost::on_popup_done() {
    if (!m_popup || m_popup->finished)
        return;
    m_popup->finished = true;
    if (g_main_loop_is_running(m_popup->loop))
        g_main_loop_quit(m_popup->loop);
}

QvMenuItem* DesktopHost::run_popup_menu(QvMenu& menu, int x, int y) {
    if (m_popup)
        return nullptr; // one popup at a time
    PopupState state;
    state.menu = gtk_menu_new();
    for (auto* item : menu.items) {
        GtkWidget* w = gtk_menu_item_new_with_label(to_utf8(item->title).c_str());
        gtk_widget_set_name(w, item->name.c_str());
        g_signal_connect_data(w, "activate", G_CALLBACK(on_popup_item_activate), new PopupItemData{this, item},
                              &free_popup_item, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(state.menu), w);
        state.items.emplace_back(item, w);
    }
    gtk_widget_show_all(state.menu);
    g_signal_connect(state.menu, "deactivate", G_CALLBACK(on_popup_deactivate), this);
    state.loop = g_main_loop_new(nullptr, FALSE);
    m_popup = &state;
    if (m_pressed_widget) {
        popup_at(state.menu, m_pressed_widget);
    } else {
        int ox = 0, oy = 0;
        GdkWindow* gw = gtk_widget_get_window(m_window);
        gdk_window_get_origin(gw, &ox, &oy);
        GdkRectangle r{x - ox, y - oy, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(state.menu), gw, &r, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    }
    // The menu is modal: the plug-in's press callback waits here for the choice.
    if (!state.finished)
        g_main_loop_run(state.loop);
    m_popup = nullptr;
    g_main_loop_unref(state.loop);
    gtk_widget_destroy(state.menu);
    elements_changed();
    return state.chosen;
}

void DesktopHost::run_ribbon_dropdown(GtkWidget* anchor, QvRibbonElement& element) {
    if (m_popup)
        return;
    PopupState state;
    state.menu = gtk_menu_new();
    for (auto& sub : element.sub_items) {
        GtkWidget* w = gtk_menu_item_new_with_label(to_utf8(sub->title).c_str());
        gtk_widget_set_name(w, sub->name.c_str());
        gtk_widget_set_sensitive(w, HostRuntime::element_enabled(*sub));
        gtk_menu_shell_append(GTK_MENU_SHELL(state.menu), w);
        state.elements.emplace_back(sub.get(), w);
    }
    // Sub-items answer through the same chosen slot: remember which one by widget.
    for (auto& [e, w] : state.elements) {
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkWidget* widget, gpointer p) {
                             auto* host = host_of(p);
                             safely([&] { host->on_ribbon_button_clicked(widget, nullptr); });
                         }),
                         this);
    }
    gtk_widget_show_all(state.menu);
    g_signal_connect(state.menu, "deactivate", G_CALLBACK(on_popup_deactivate), this);
    state.loop = g_main_loop_new(nullptr, FALSE);
    m_popup = &state;
    m_runtime->emit({{"event", "menu_shown"}, {"ribbon", element.name}});
    popup_at(state.menu, anchor);
    if (!state.finished)
        g_main_loop_run(state.loop);
    m_popup = nullptr;
    g_main_loop_unref(state.loop);
    gtk_widget_destroy(state.menu);
    QvRibbonElement* chosen = state.chosen_element;
    m_runtime->emit({{"event", "menu_closed"}, {"chosen", chosen ? chosen->name : std::string()}});
    elements_changed();
    // The command runs once the menu is gone, so its dialogs sit on a quiet window.
    if (chosen)
        m_runtime->execute_ribbon_element(*chosen);
}

void DesktopHost::on_ribbon_button_clicked(GtkWidget* widget, QvRibbonElement* element) {
    if (!element) {
        // A sub-item of the open drop-down.
        if (m_popup)
            for (auto& [e, w] : m_popup->elements)
                if (w == widget)
                    m_popup->chosen_element = e;
        return;
    }
    if (!element->sub_items.empty())
        run_ribbon_dropdown(widget, *element);
    else
        m_runtime->execute_ribbon_element(*element);
}

// A script may press a button the moment it was (re)built, before GTK gave it a
// place on screen; its drop-down would then open at the screen's corner. A user
// can only press what is shown, so wait (briefly) until the button is placed.
void DesktopHost::when_placed(const std::string& name, std::function<void(GtkWidget*)> act,
                              int tries) {
    auto it = m_button_widgets.find(name);
    if (it == m_button_widgets.end())
        return;
    GtkAllocation a;
    gtk_widget_get_allocation(it->second, &a);
    if ((!gtk_widget_get_mapped(it->second) || a.width <= 1) && tries > 0) {
        struct Retry {
            DesktopHost* host;
            std::string name;
            std::function<void(GtkWidget*)> act;
            int tries;
        };
        g_timeout_add(25, +[](gpointer p) -> gboolean {
            std::unique_ptr<Retry> r(static_cast<Retry*>(p));
            safely([&] { r->host->when_placed(r->name, std::move(r->act), r->tries); });
            return G_SOURCE_REMOVE;
        }, new Retry{this, name, std::move(act), tries - 1});
        return;
    }
    act(it->second);
}

bool DesktopHost::press_ribbon_item(QvRibbonElement& element) {
    if (!element.parent) {
        if (m_button_widgets.count(element.name)) {
            QvRibbonElement* e = &element;
            when_placed(element.name, [this, e](GtkWidget* w) { on_ribbon_button_clicked(w, e); }, 40);
            return true;
        }
        return m_runtime->execute_ribbon_element(element);
    }
    // A sub-item: through the open drop-down when it is up, else directly.
    if (m_popup) {
        for (auto& [e, w] : m_popup->elements)
            if (e == &element) {
                gtk_menu_item_activate(GTK_MENU_ITEM(w));
                m_popup->chosen_element = e;
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(m_popup->menu));
                return true;
            }
    }
    return m_runtime->execute_ribbon_element(element);
}

bool DesktopHost::choose_menu_item(const std::string& name_or_title) {
    if (!m_popup)
        return false;
    for (auto& [item, w] : m_popup->items) {
        if (item->name == name_or_title || to_utf8(item->title) == name_or_title) {
            m_popup->chosen = item;
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(m_popup->menu));
            return true;
        }
    }
    for (auto& [e, w] : m_popup->elements) {
        if (e->name == name_or_title || to_utf8(e->title) == name_or_title) {
            if (!HostRuntime::element_enabled(*e))
                return false;
            m_popup->chosen_element = e;
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(m_popup->menu));
            return true;
        }
    }
    return false;
}

bool DesktopHost::dismiss_menu() {
    if (!m_popup)
        return false;
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(m_popup->menu));
    on_popup_done();
    return true;
}

json DesktopHost::open_menu() {
    if (!m_popup)
        return nullptr;
    json items = json::array();
    for (auto& [item, w] : m_popup->items)
        items.push_back({{"name", item->name}, {"title", to_utf8(item->title)}});
    for (auto& [e, w] : m_popup->elements)
        items.push_back({{"name", e->name}, {"title", to_utf8(e->title)}, {"enabled", HostRuntime::element_enabled(*e)}});
    return {{"items", items}};
}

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
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                               to_utf8(box.text).c_str());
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

// ---- the rest ---------------------------------------------------------------------
bool DesktopHost::screenshot(const std::string& path, const std::string& what, std::string* error) {
    // Let pending work and drawing reach the screen first. Repaints wait for the
    // frame clock, so keep the loop turning for a few frames, not just until the
    // queue is momentarily empty (a text set just before would not show yet).
    const gint64 until = g_get_monotonic_time() + 150 * 1000;
    while (g_get_monotonic_time() < until) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        g_usleep(5000);
    }
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* root = gdk_get_default_root_window();
    int x = 0, y = 0;
    int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
    if (what == "window" && m_window && gtk_widget_get_window(m_window)) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gtk_widget_get_window(m_window), &r);
        x = std::max(0, r.x);
        y = std::max(0, r.y);
        w = std::min(r.width, w - x);
        h = std::min(r.height, h - y);
    }
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, x, y, w, h);
    if (!pb) {
        if (error)
            *error = "cannot read the screen";
        return false;
    }
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", &err, nullptr);
    g_object_unref(pb);
    if (!ok) {
        if (error)
            *error = err ? err->message : "cannot save";
        if (err)
            g_error_free(err);
    }
    return ok;
}

void DesktopHost::quit() {
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_popup)
        dismiss_menu();
    if (m_message_box)
        answer_message_box(2);
    gtk_main_quit();
}

bool DesktopHost::run_on_ui_thread(const std::function<void()>& task) {
    struct Call {
        const std::function<void()>* task;
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    } call{&task};
    g_main_context_invoke(
        nullptr,
        +[](gpointer p) -> gboolean {
            auto* c = static_cast<Call*>(p);
            safely([&] { (*c->task)(); });
            std::lock_guard lock(c->mutex);
            c->done = true;
            c->cv.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(call.mutex);
    call.cv.wait(lock, [&] { return call.done; });
    return true;
}

} // namespace qvhost
