// The plug-in's elements on screen: its toolbar buttons beside the host's own, or
// its ribbon elements in the Signature panel, and the popup menus they open.
#include "desktop/desktop_host.h"
#include "desktop/desktop_internal.h"
#include "hostapi/mnemonic.h"
#include "runtime/text.h"

namespace qvhost {

using json = nlohmann::json;

namespace {

// Returns a new pixbuf the caller must unref, or null when the image has no pixels. Pixels are
// read row by row with no padding, so the vector must hold width * height entries.
GdkPixbuf* pixbuf_of(const QvImage& image) {
    if (image.pixels.empty())
        return nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height);
    // GdkPixbuf may pad each row, so the row offset has to use its stride and not width * 3.
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* data = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
            guchar* d = data + y * stride + x * 3;
            // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x336699 is stored
            // as the bytes 0x33, 0x66, 0x99. The top byte is dropped, since the pixbuf has no
            // alpha channel.
            d[0] = static_cast<guchar>(p >> 16);
            d[1] = static_cast<guchar>(p >> 8);
            d[2] = static_cast<guchar>(p);
        }
    return pb;
}

// Returns null for an image without pixels, so callers test the result before packing it. The
// picture is stretched to a size by size square whatever its own proportions.
GtkWidget* image_widget(const QvImage& image, int size) {
    GdkPixbuf* pb = pixbuf_of(image);
    if (!pb)
        return nullptr;
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, size, size, GDK_INTERP_BILINEAR);
    g_object_unref(pb);
    GtkWidget* w = gtk_image_new_from_pixbuf(scaled);
    // The image widget holds its own reference to the scaled pixbuf, so the local one is released
    // here.
    g_object_unref(scaled);
    return w;
}

// Popup menus position and grab from the event that opened them; a press that
// came through automation has none, so one is made for it.
GdkEvent* make_trigger_event(GtkWidget* widget) {
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_PRESS);
    GdkWindow* window = gtk_widget_get_window(widget);
    // gdk_event_free releases the event's window, so the event needs a reference of its own.
    ev->button.window = window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
    ev->button.time = gtk_get_current_event_time();
    ev->button.button = 1;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (seat)
        gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
    return ev;
}

// Opens the menu with its top left corner at the anchor's bottom left corner. The anchor must
// already have its place on screen, which is why scripted presses come through when_placed.
void popup_at(GtkWidget* menu, GtkWidget* anchor) {
    // GTK hands out a copy of the current event, so the copy and the made-up one are both ours to
    // free once the menu is up.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger)
        trigger = make_trigger_event(anchor);
    gtk_menu_popup_at_widget(GTK_MENU(menu), anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             trigger);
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
        // The button's allocation is relative to the window it is drawn in, so that window's
        // screen origin is added. With an origin of (100, 50) and a button at (10, 5) that is 30
        // high, the menu goes to (110, 85).
        gtk_window_move(GTK_WINDOW(top), ox + a.x, oy + a.y + a.height);
    }
}

// Works on a copied list of the children, so destroying them does not disturb the walk. The list
// is freed here; the widgets go with gtk_widget_destroy, which also frees the data bound to their
// signals.
void clear_container(GtkWidget* container) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* c = children; c; c = c->next)
        gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
}

// The data behind one button's "clicked" signal. Exactly one of button and element is set, and
// on_button_clicked picks the handler by it. The signal's closure owns the struct and frees it
// through free_button_data; the pointers inside are borrowed and must stay valid while the widget
// can be clicked.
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
void free_button_data(gpointer p, GClosure*) {
    delete static_cast<ButtonData*>(p);
}

// Runs once: the source removes itself, and rebuild_elements clears the stored id first so that
// the next change can queue another.
gboolean rebuild_idle(gpointer p) {
    safely([&] { host_of(p)->rebuild_elements(); });
    return G_SOURCE_REMOVE;
}

} // namespace

// ---- plug-in elements ----------------------------------------------------------
void DesktopHost::elements_changed() {
    // Several changes in a row share one queued rebuild, because a non-zero id means one is
    // already waiting. The widgets are replaced later from the main loop, not inside this call.
    if (!m_rebuild_source)
        m_rebuild_source = g_idle_add(&rebuild_idle, this);
}

// Throws away the plug-in's widgets and builds them anew from the runtime's toolbars and ribbon,
// so widget pointers kept from before a rebuild are dead afterwards. While a popup is open it does
// nothing; run_popup_menu and run_ribbon_dropdown call elements_changed after closing, which makes
// up for the skipped rebuild.
void DesktopHost::rebuild_elements() {
    m_rebuild_source = 0;
    if (!m_runtime || !m_window)
        return;
    // Rebuilding would pull the anchor out from under an open popup menu.
    if (m_popup)
        return;
    // Setting the check item emits its signals just as a user's click does; the flag is up for
    // that time to mark the change as the host's own.
    m_updating_language = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_runtime->language() == language_german
                                                           ? m_language_de
                                                           : m_language_en),
                                   TRUE);
    m_updating_language = false;
    // Emptied before the widgets are destroyed, so that no lookup by name can find a dead button.
    // Toolbar buttons and ribbon elements share this map.
    m_button_widgets.clear();
    // The window's mnemonics point at buttons that clear_container is about to destroy, so they
    // are removed while those widgets still exist.
    for (const auto& [key, widget] : m_toolbar_mnemonics)
        gtk_window_remove_mnemonic(GTK_WINDOW(m_window), key, widget);
    m_toolbar_mnemonics.clear();
    if (m_plugin_bar) {
        clear_container(m_plugin_bar);
        for (auto& toolbar : m_runtime->toolbars()) {
            if (!toolbar->shown)
                continue;
            for (auto* b : toolbar->buttons) {
                GtkWidget* w = gtk_button_new_with_label(to_utf8(b->title).c_str());
                // The toolbar's caption names its mnemonic ("DocuSi&gn"): Alt with
                // that letter presses its first button, underlined where the
                // button reads as the caption does.
                const std::string caption = to_utf8(toolbar->caption);
                const char32_t mark = hostapi::mnemonic_character(caption);
                // A zero mark means the caption has no mnemonic. Later buttons of the same toolbar
                // get none from it.
                if (b == toolbar->buttons.front() && mark) {
                    // For "DocuSi&gn" the caption without its mark is "DocuSign". A first button
                    // with that title gets the underlined label, and GTK handles the key; one with
                    // another title gets the key registered on the window, with nothing
                    // underlined.
                    if (hostapi::without_mnemonic(caption) == to_utf8(b->title)) {
                        gtk_button_set_use_underline(GTK_BUTTON(w), TRUE);
                        gtk_button_set_label(GTK_BUTTON(w),
                                             hostapi::gtk_mnemonic_label(caption).c_str());
                    } else {
                        // Mnemonics are looked up by the lower-case key, so a marked "G" is
                        // registered as "g". The pair is kept so that the next rebuild can take it
                        // off the window again.
                        const guint key = gdk_unicode_to_keyval(g_unichar_tolower(mark));
                        gtk_window_add_mnemonic(GTK_WINDOW(m_window), key, w);
                        m_toolbar_mnemonics.emplace_back(key, w);
                    }
                }
                if (GtkWidget* img = image_widget(b->icon, 24)) {
                    gtk_button_set_image(GTK_BUTTON(w), img);
                    // Without this the desktop's settings may hide images on buttons that also
                    // have a label.
                    gtk_button_set_always_show_image(GTK_BUTTON(w), TRUE);
                }
                gtk_button_set_relief(GTK_BUTTON(w), GTK_RELIEF_NONE);
                gtk_widget_set_tooltip_text(w, to_utf8(b->tooltip).c_str());
                gtk_widget_set_name(w, b->name.c_str());
                gtk_widget_set_sensitive(w, HostRuntime::button_enabled(*b));
                // The closure owns the new ButtonData, so it is deleted when a rebuild destroys
                // the button.
                g_signal_connect_data(w, "clicked", G_CALLBACK(on_button_clicked),
                                      new ButtonData{this, b, nullptr}, &free_button_data,
                                      GConnectFlags(0));
                gtk_box_pack_start(GTK_BOX(m_plugin_bar), w, FALSE, FALSE, 0);
                // The name is what automation presses by. If two shown elements share a name, the
                // one built last is the one found.
                m_button_widgets[b->name] = w;
            }
        }
        gtk_widget_show_all(m_plugin_bar);
    }
    // Fills the panel from the ribbon elements in "Protect_Panel_Signature"; elements in panels of
    // other names get no button here.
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
                    // An element with sub-items gets a small down arrow after its title, as a
                    // click on it opens a drop-down and does not run a command.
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
                                          new ButtonData{this, nullptr, e.get()}, &free_button_data,
                                          GConnectFlags(0));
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
    // run_popup_menu reads this to anchor a menu opened during the press, so it has to be set
    // before the runtime is called and cleared once the call returns.
    m_pressed_widget = widget;
    // The point below the button's left edge, where a drop-down menu opens.
    m_runtime->press_toolbar_button(*button, ox + a.x, oy + a.y + a.height);
    m_pressed_widget = nullptr;
}

// With a button on screen the press goes through when_placed, so true means that it was accepted;
// it may run up to about a second later, and is dropped if the button is gone by then. Without one
// the runtime is called directly with the point (0, 0), and its answer is returned.
bool DesktopHost::press_toolbar_button(QvToolbarButton& button) {
    if (m_button_widgets.count(button.name)) {
        QvToolbarButton* b = &button;
        when_placed(
            button.name, [this, b](GtkWidget* w) { on_toolbar_button_clicked(w, b); }, 40);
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
    // Set once the popup is over, even if that happens before its loop starts. Quitting a loop
    // that is not yet running has no effect, so both callers check this flag before they run it.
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
void free_popup_item(gpointer p, GClosure*) {
    delete static_cast<PopupItemData*>(p);
}
gboolean popup_done_idle(gpointer p) {
    safely([&] { host_of(p)->on_popup_done(); });
    return G_SOURCE_REMOVE;
}
void on_popup_deactivate(GtkMenuShell*, gpointer p) {
    // The item's activate signal follows deactivate; finish once it has run.
    g_idle_add(&popup_done_idle, p);
}
} // namespace

// Only records the choice; the menu's deactivate signal is what ends the wait.
void DesktopHost::on_popup_item(QvMenuItem* item) {
    if (m_popup)
        m_popup->chosen = item;
}

void DesktopHost::on_popup_done() {
    // dismiss_menu calls this directly and its deactivate also queues it, so a repeated call must
    // do nothing.
    if (!m_popup || m_popup->finished)
        return;
    m_popup->finished = true;
    if (g_main_loop_is_running(m_popup->loop))
        g_main_loop_quit(m_popup->loop);
}

// Blocks in a nested main loop until the menu closes, then returns the chosen item, or null when
// it was dismissed or another popup is already open. Other sources and signals keep running during
// the wait, so host state can change before it returns.
QvMenuItem* DesktopHost::run_popup_menu(QvMenu& menu, int x, int y) {
    if (m_popup)
        return nullptr; // one popup at a time
    PopupState state;
    state.menu = gtk_menu_new();
    for (auto* item : menu.items) {
        // An item's "&" marks its mnemonic, as in the plug-in's captions.
        GtkWidget* w = gtk_menu_item_new_with_mnemonic(
            hostapi::gtk_mnemonic_label(to_utf8(item->title)).c_str());
        gtk_widget_set_name(w, item->name.c_str());
        g_signal_connect_data(w, "activate", G_CALLBACK(on_popup_item_activate),
                              new PopupItemData{this, item}, &free_popup_item, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(state.menu), w);
        state.items.emplace_back(item, w);
    }
    gtk_widget_show_all(state.menu);
    g_signal_connect(state.menu, "deactivate", G_CALLBACK(on_popup_deactivate), this);
    state.loop = g_main_loop_new(nullptr, FALSE);
    // Has to be set before the menu is shown, since the handlers and the automation calls reach
    // this state only through m_popup.
    m_popup = &state;
    // A menu opened by a button press hangs below that button, and x and y are then not used.
    if (m_pressed_widget) {
        popup_at(state.menu, m_pressed_widget);
    } else {
        int ox = 0, oy = 0;
        GdkWindow* gw = gtk_widget_get_window(m_window);
        gdk_window_get_origin(gw, &ox, &oy);
        // x and y are screen coordinates, while GTK wants the rectangle relative to the window:
        // with the window at (200, 100), the point (250, 180) becomes (50, 80).
        GdkRectangle r{x - ox, y - oy, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(state.menu), gw, &r, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, nullptr);
    }
    // The menu is modal: the plug-in's press callback waits here for the choice.
    if (!state.finished)
        g_main_loop_run(state.loop);
    // Cleared before the menu is destroyed and the state goes out of scope, so nothing can reach
    // them through m_popup.
    m_popup = nullptr;
    g_main_loop_unref(state.loop);
    gtk_widget_destroy(state.menu);
    elements_changed();
    return state.chosen;
}

// Shows an element's sub-items as a menu, waits in a nested loop as run_popup_menu does, and then
// runs the chosen one itself. It returns without doing anything if a popup is already open.
void DesktopHost::run_ribbon_dropdown(GtkWidget* anchor, QvRibbonElement& element) {
    if (m_popup)
        return;
    PopupState state;
    state.menu = gtk_menu_new();
    for (auto& sub : element.sub_items) {
        GtkWidget* w = gtk_menu_item_new_with_mnemonic(
            hostapi::gtk_mnemonic_label(to_utf8(sub->title)).c_str());
        gtk_widget_set_name(w, sub->name.c_str());
        gtk_widget_set_sensitive(w, HostRuntime::element_enabled(*sub));
        gtk_menu_shell_append(GTK_MENU_SHELL(state.menu), w);
        state.elements.emplace_back(sub.get(), w);
    }
    // Sub-items answer through the same chosen slot: remember which one by widget.
    for (auto& [e, w] : state.elements) {
        // The null element tells on_ribbon_button_clicked to search the open popup for this
        // widget. The plus sign turns the lambda into a plain function pointer, which G_CALLBACK
        // can cast.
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
    // Sent after m_popup is set, so open_menu can already describe the menu when a listener asks.
    m_runtime->emit({{"event", "menu_shown"}, {"ribbon", element.name}});
    popup_at(state.menu, anchor);
    if (!state.finished)
        g_main_loop_run(state.loop);
    m_popup = nullptr;
    g_main_loop_unref(state.loop);
    gtk_widget_destroy(state.menu);
    QvRibbonElement* chosen = state.chosen_element;
    // An empty "chosen" means that the menu was closed without a choice.
    m_runtime->emit({{"event", "menu_closed"}, {"chosen", chosen ? chosen->name : std::string()}});
    elements_changed();
    // The command runs once the menu is gone, so its dialogs sit on a quiet window.
    if (chosen)
        m_runtime->execute_ribbon_element(*chosen);
}

// Serves both the panel's buttons and the entries of an open drop-down. A button with sub-items
// opens its menu, one without runs at once, and a null element marks a menu entry, whose choice is
// only noted for run_ribbon_dropdown to carry out.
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
    // Looked up afresh on each try, because a rebuild may have replaced the widget in the
    // meantime. If the name is gone, the action is dropped without a report.
    auto it = m_button_widgets.find(name);
    if (it == m_button_widgets.end())
        return;
    GtkAllocation a;
    gtk_widget_get_allocation(it->second, &a);
    // GTK gives a widget a 1 by 1 allocation until it is laid out, so a width of 1 counts as not
    // placed. When the tries run out, the action runs anyway: 40 tries at 25 ms are about one
    // second.
    if ((!gtk_widget_get_mapped(it->second) || a.width <= 1) && tries > 0) {
        struct Retry {
            DesktopHost* host;
            std::string name;
            std::function<void(GtkWidget*)> act;
            int tries;
        };
        g_timeout_add(
            25,
            +[](gpointer p) -> gboolean {
                // Takes ownership first, so the retry data is freed even when the action throws.
                // Each wait is a new one-shot timer with one try fewer.
                std::unique_ptr<Retry> r(static_cast<Retry*>(p));
                safely([&] { r->host->when_placed(r->name, std::move(r->act), r->tries); });
                return G_SOURCE_REMOVE;
            },
            new Retry{this, name, std::move(act), tries - 1});
        return;
    }
    act(it->second);
}

// A top-level element is pressed through its button when it has one, and true then means accepted,
// not finished. A sub-item listed in the open drop-down is chosen there; otherwise its command is
// executed directly.
bool DesktopHost::press_ribbon_item(QvRibbonElement& element) {
    if (!element.parent) {
        if (m_button_widgets.count(element.name)) {
            QvRibbonElement* e = &element;
            when_placed(
                element.name, [this, e](GtkWidget* w) { on_ribbon_button_clicked(w, e); }, 40);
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
                // Closing the menu ends the nested loop through the idle handler, and
                // run_ribbon_dropdown then executes the choice, so the command has not yet run
                // when this returns.
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(m_popup->menu));
                return true;
            }
    }
    return m_runtime->execute_ribbon_element(element);
}

// Makes the choice for the open menu by setting the slot and closing it, without the item's
// activate signal. Titles are compared with their mnemonic mark: an item titled "&Sign" matches
// "&Sign" or its name, not "Sign". False means no menu, no match or a disabled ribbon entry, and
// the menu then stays as it was.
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
    // Ends the wait at once and does not rely on the idle call that deactivate queues.
    on_popup_done();
    return true;
}

// Gives JSON null when no menu is open. Titles keep their "&", so they can be passed back to
// choose_menu_item as they are; "enabled" is given for ribbon entries only.
json DesktopHost::open_menu() {
    if (!m_popup)
        return nullptr;
    json items = json::array();
    for (auto& [item, w] : m_popup->items)
        items.push_back({{"name", item->name}, {"title", to_utf8(item->title)}});
    for (auto& [e, w] : m_popup->elements)
        items.push_back({{"name", e->name},
                         {"title", to_utf8(e->title)},
                         {"enabled", HostRuntime::element_enabled(*e)}});
    return {{"items", items}};
}

} // namespace qvhost
