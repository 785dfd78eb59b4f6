// Dialogs as GTK windows: a toplevel holding an event box over a fixed layout, one
// widget per control at its pixel rectangle.
#include "hostapi/mnemonic.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/utf8.h"

#include <algorithm>
#include <map>
#include <optional>

namespace platform::gtk {
namespace {

// The dialog font and compact control metrics, so that controls fit the rectangles
// the template gives them. Installed once for the screen, scoped to our dialogs.
void install_dialog_css(const std::string& family, int points) {
    static bool installed = false;
    if (installed)
        return;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return;
    installed = true;
    const std::string css = ".qv-dialog, .qv-dialog * { font-family: \"" + family +
                            "\"; font-size: " + std::to_string(points) +
                            "pt; }\n"
                            ".qv-dialog entry, .qv-dialog button { min-height: 0; "
                            "min-width: 0; padding-top: 0; padding-bottom: 0; }\n"
                            ".qv-dialog checkbutton { min-height: 0; padding: 0; }\n"
                            // A link is its text, as the class library draws it:
                            // a button's padding would push it into its neighbour.
                            ".qv-dialog button.link { padding-left: 0; padding-right: 0; "
                            "border-left-width: 0; border-right-width: 0; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

class GtkDialogPeer final : public DialogPeer {
  public:
    explicit GtkDialogPeer(Dialog& dialog) : m_dialog(dialog) {}

    ~GtkDialogPeer() override {
        if (!m_window)
            return;
        // Destroying widgets emits signals (focus, toggles); none may reach the
        // dialog any more.
        for (auto& [id, widget] : m_widgets)
            g_signal_handlers_disconnect_by_data(widget, this);
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_events, this);
        gtk_widget_destroy(m_window);
        g_object_unref(m_window);
    }

    // The host program's main window: the active toplevel that is no plug-in
    // dialog, else the first visible one; null when there is none.
    static GtkWidget* host_toplevel() {
        GList* all = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* l = all; l; l = l->next) {
            GtkWidget* w = GTK_WIDGET(l->data);
            if (!gtk_widget_get_visible(w) ||
                gtk_window_get_window_type(GTK_WINDOW(w)) != GTK_WINDOW_TOPLEVEL ||
                gtk_style_context_has_class(gtk_widget_get_style_context(w), "qv-dialog") ||
                gtk_window_get_transient_for(GTK_WINDOW(w)) != nullptr)
                continue;
            if (gtk_window_is_active(GTK_WINDOW(w))) {
                found = w;
                break;
            }
            if (!found)
                found = w;
        }
        g_list_free(all);
        return found;
    }

    void create(void* owner_native) override {
        const auto& templ = m_dialog.dialog_template();
        install_dialog_css(dialog_font_family(templ.font_name), templ.font_points);
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(m_window);
        gtk_style_context_add_class(gtk_widget_get_style_context(m_window), "qv-dialog");
        gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
        gtk_window_set_decorated(GTK_WINDOW(m_window), (templ.style & dialog_caption) != 0);
        gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DIALOG);
        caption_changed();
        // A dialog without an owner of the plug-in's own belongs to the host's
        // window: transient for it and centred on it, as desktop dialogs are.
        if (!owner_native || !GTK_IS_WINDOW(owner_native))
            owner_native = host_toplevel();
        if (owner_native && GTK_IS_WINDOW(owner_native))
            gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(owner_native));
        if (!owner_native && (templ.style & dialog_centre_mouse))
            gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_MOUSE);
        else if (owner_native)
            gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER_ON_PARENT);
        else
            gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);

        m_events = gtk_event_box_new();
        gtk_widget_add_events(m_events, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
        gtk_container_add(GTK_CONTAINER(m_window), m_events);
        m_fixed = gtk_fixed_new();
        const Rect client = m_dialog.client_rect();
        gtk_widget_set_size_request(m_fixed, client.width, client.height);
        gtk_container_add(GTK_CONTAINER(m_events), m_fixed);

        // Releases that no enabled control takes bubble up to the event box: they
        // are the dialog's own mouse-ups.
        g_signal_connect(m_events, "button-release-event", G_CALLBACK(&GtkDialogPeer::on_released),
                         this);

        g_signal_connect(m_window, "key-press-event", G_CALLBACK(&GtkDialogPeer::on_key), this);
        g_signal_connect(m_window, "delete-event", G_CALLBACK(&GtkDialogPeer::on_delete), this);

        for (const auto& c : m_dialog.controls())
            add_control(c);
        // A label's mnemonic moves the focus to the control after it, as in the
        // class library's dialogs.
        const auto& controls = m_dialog.controls();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (controls[i].templ.kind != ControlKind::label)
                continue;
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                if (takes_input(controls[j].templ.kind)) {
                    gtk_label_set_mnemonic_widget(GTK_LABEL(m_widgets[controls[i].templ.id]),
                                                  m_widgets[controls[j].templ.id]);
                    break;
                }
        }
        // A disabled GTK widget swallows the mouse, where a disabled control of the
        // dialog must let its click through to the dialog. Each input control gets
        // an input-only shield above it, shown while the control is disabled; the
        // shield takes nothing, so the release goes on to the event box.
        for (const auto& c : m_dialog.controls()) {
            if (!takes_input(c.templ.kind))
                continue;
            GtkWidget* shield = gtk_event_box_new();
            gtk_event_box_set_visible_window(GTK_EVENT_BOX(shield), FALSE);
            gtk_widget_set_size_request(shield, c.rect.width, c.rect.height);
            gtk_fixed_put(GTK_FIXED(m_fixed), shield, c.rect.x, c.rect.y);
            m_shields[c.templ.id] = shield;
        }
    }

    void show(bool visible) override {
        if (!m_window)
            return;
        if (!visible) {
            gtk_widget_hide(m_window);
            return;
        }
        gtk_window_set_modal(GTK_WINDOW(m_window), m_dialog.is_modal());
        cover_owner_dialog();
        gtk_widget_show_all(m_window);
        for (const auto& c : m_dialog.controls()) {
            if (!c.visible)
                gtk_widget_hide(m_widgets[c.templ.id]);
            update_shield(c);
        }
        if (int id = m_dialog.focused_control())
            focus_control(id);
    }

    void control_changed(int id) override {
        const ControlState* c = m_dialog.find_control(id);
        auto it = m_widgets.find(id);
        if (!c || it == m_widgets.end())
            return;
        GtkWidget* w = it->second;
        m_updating = true;
        gtk_widget_set_sensitive(w, c->enabled);
        if (gtk_widget_get_visible(m_window))
            gtk_widget_set_visible(w, c->visible);
        apply_text(*c, w);
        update_shield(*c);
        if (c->templ.kind == ControlKind::auto_checkbox)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c->checked != 0);
        m_updating = false;
    }

    std::optional<Rect> drawn_rect(int id) override {
        auto it = m_widgets.find(id);
        if (it == m_widgets.end() || !gtk_widget_get_mapped(it->second))
            return std::nullopt;
        int x = 0, y = 0;
        if (!gtk_widget_translate_coordinates(it->second, m_fixed, 0, 0, &x, &y))
            return std::nullopt;
        return Rect{x, y, gtk_widget_get_allocated_width(it->second),
                    gtk_widget_get_allocated_height(it->second)};
    }

    void caption_changed() override {
        if (m_window)
            gtk_window_set_title(GTK_WINDOW(m_window), to_utf8(m_dialog.caption()).c_str());
    }

    void focus_control(int id) override {
        auto it = m_widgets.find(id);
        if (it == m_widgets.end())
            return;
        m_updating = true;
        gtk_widget_grab_focus(it->second);
        m_updating = false;
    }

    void* native_window() override { return m_window; }

  private:
    void update_shield(const ControlState& c) {
        auto it = m_shields.find(c.templ.id);
        if (it != m_shields.end() && gtk_widget_get_visible(m_window))
            gtk_widget_set_visible(it->second, c.visible && !c.enabled);
    }

    void add_control(const ControlState& c) {
        GtkWidget* w = nullptr;
        const std::string text = to_utf8(c.text);
        // Captions mark their mnemonic with "&"; GTK draws it from a "_".
        const std::string caption = hostapi::gtk_mnemonic_label(text);
        switch (c.templ.kind) {
        case ControlKind::push_button:
        case ControlKind::default_push_button:
            w = gtk_button_new_with_mnemonic(caption.c_str());
            g_signal_connect(w, "clicked", G_CALLBACK(&GtkDialogPeer::on_clicked), this);
            break;
        case ControlKind::auto_checkbox:
            w = gtk_check_button_new_with_mnemonic(caption.c_str());
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.checked != 0);
            g_signal_connect(w, "clicked", G_CALLBACK(&GtkDialogPeer::on_clicked), this);
            break;
        case ControlKind::edit:
            w = gtk_entry_new();
            gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
            gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
            if (c.templ.style & style_password)
                gtk_entry_set_visibility(GTK_ENTRY(w), FALSE);
            g_signal_connect(w, "changed", G_CALLBACK(&GtkDialogPeer::on_changed), this);
            break;
        case ControlKind::label:
            w = gtk_label_new(nullptr);
            set_label_text(GTK_LABEL(w), text, false);
            gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
            gtk_label_set_yalign(GTK_LABEL(w), 0.0f);
            gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
            break;
        case ControlKind::link:
            w = gtk_link_button_new_with_label(c.url.empty() ? "about:blank" : c.url.c_str(),
                                               caption.c_str());
            gtk_button_set_use_underline(GTK_BUTTON(w), TRUE);
            gtk_widget_set_tooltip_text(w, nullptr);
            g_signal_connect(w, "activate-link", G_CALLBACK(&GtkDialogPeer::on_link), this);
            break;
        case ControlKind::group_box:
            // Drawn here rather than by GtkFrame, whose caption sits on the left
            // edge with the top line at its baseline. No window of its own: the
            // frame is painted on the dialog's, before the controls inside it,
            // and clicks pass through it to the dialog.
            w = gtk_drawing_area_new();
            gtk_widget_set_has_window(w, FALSE);
            g_signal_connect(w, "draw", G_CALLBACK(&GtkDialogPeer::on_draw_group), this);
            break;
        }
        g_object_set_data(G_OBJECT(w), "qv-control-id", GINT_TO_POINTER(c.templ.id));
        g_signal_connect(w, "focus-in-event", G_CALLBACK(&GtkDialogPeer::on_focus_in), this);
        gtk_widget_set_size_request(w, c.rect.width, c.rect.height);
        gtk_widget_set_sensitive(w, c.enabled);
        gtk_fixed_put(GTK_FIXED(m_fixed), w, c.rect.x, c.rect.y);
        m_widgets[c.templ.id] = w;
        if (c.bold)
            apply_text(c, w);
    }

    void apply_text(const ControlState& c, GtkWidget* w) {
        const std::string text = to_utf8(c.text);
        switch (c.templ.kind) {
        case ControlKind::push_button:
        case ControlKind::default_push_button:
        case ControlKind::auto_checkbox:
        case ControlKind::link:
            gtk_button_set_label(GTK_BUTTON(w), hostapi::gtk_mnemonic_label(text).c_str());
            if (c.templ.kind == ControlKind::link && !c.url.empty())
                gtk_link_button_set_uri(GTK_LINK_BUTTON(w), c.url.c_str());
            return;
        case ControlKind::edit:
            if (text != gtk_entry_get_text(GTK_ENTRY(w)))
                gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
            return;
        case ControlKind::label:
            set_label_text(GTK_LABEL(w), text, c.bold);
            return;
        case ControlKind::group_box:
            // Text and weight are read from the model when it paints: a new
            // caption (or weight) is measured again then.
            gtk_widget_queue_draw(w);
            return;
        }
    }

    // The group frame: a rectangle whose top line runs through the vertical
    // middle of the caption and breaks behind it; the caption starts 8 pixels
    // from the left edge with 3 pixels of room either side. The inside is left
    // alone, so the controls within show through. With a theme (GTK always has
    // one unless its colours are missing) the line takes the theme's border
    // colour and the caption its text colour; without, the classic etched frame.
    static gboolean on_draw_group(GtkWidget* w, cairo_t* cr, GtkDialogPeer* self) {
        guarded("group frame", [&] {
            const ControlState* c = self->m_dialog.find_control(id_of(w));
            if (!c)
                return;
            // The caption reads without its mnemonic mark.
            PangoLayout* layout = gtk_widget_create_pango_layout(
                w, hostapi::without_mnemonic(to_utf8(c->text)).c_str());
            if (c->bold) {
                PangoAttrList* attrs = pango_attr_list_new();
                pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
                pango_layout_set_attributes(layout, attrs);
                pango_attr_list_unref(attrs);
            }
            int caption_w = 0, caption_h = 0;
            pango_layout_get_pixel_size(layout, &caption_w, &caption_h);
            const int width = gtk_widget_get_allocated_width(w);
            const int height = gtk_widget_get_allocated_height(w);
            const int band = caption_h + 1;
            const int top = band / 2;
            const int gap_from = c->text.empty() ? 0 : 8;
            const int gap_to = c->text.empty() ? 0 : 8 + caption_w + 6;

            GtkStyleContext* style = gtk_widget_get_style_context(w);
            GdkRGBA border;
            const bool themed = gtk_style_context_lookup_color(style, "borders", &border);
            // One rectangle of lines through the pixel centres of columns l..r and
            // rows t..b, open behind the caption.
            const auto outline = [&](int l, int t, int r, int b) {
                cairo_move_to(cr, l + gap_from + 0.5, t + 0.5);
                cairo_line_to(cr, l + 0.5, t + 0.5);
                cairo_line_to(cr, l + 0.5, b + 0.5);
                cairo_line_to(cr, r + 0.5, b + 0.5);
                cairo_line_to(cr, r + 0.5, t + 0.5);
                cairo_line_to(cr, l + gap_to + 0.5, t + 0.5);
                cairo_stroke(cr);
            };
            cairo_set_line_width(cr, 1);
            if (themed) {
                gdk_cairo_set_source_rgba(cr, &border);
                outline(0, top, width - 1, height - 1);
            } else {
                // Etched: the shadow, and the highlight one pixel right and down.
                cairo_set_source_rgb(cr, 1, 1, 1);
                outline(1, top + 1, width - 1, height - 1);
                cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
                outline(0, top, width - 2, height - 2);
            }
            gtk_render_layout(style, cr, gap_from + 3, (band - caption_h) / 2, layout);
            g_object_unref(layout);
        });
        return FALSE;
    }

    static void set_label_text(GtkLabel* label, const std::string& text, bool bold) {
        const std::string caption = hostapi::gtk_mnemonic_label(text);
        if (!bold) {
            gtk_label_set_text_with_mnemonic(label, caption.c_str());
            return;
        }
        gchar* escaped = g_markup_escape_text(caption.c_str(), -1);
        const std::string markup = std::string("<b>") + escaped + "</b>";
        g_free(escaped);
        gtk_label_set_markup_with_mnemonic(label, markup.c_str());
    }

    static int id_of(GtkWidget* w) {
        return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "qv-control-id"));
    }

    static void on_clicked(GtkWidget* w, GtkDialogPeer* self) {
        if (self->m_updating)
            return;
        guarded("button", [&] { self->m_dialog.handle_button(id_of(w)); });
    }

    static gboolean on_link(GtkWidget* w, GtkDialogPeer* self) {
        guarded("link", [&] { self->m_dialog.handle_button(id_of(w)); });
        return TRUE; // opened by the dialog, not again by GTK
    }

    static void on_changed(GtkWidget* w, GtkDialogPeer* self) {
        if (self->m_updating)
            return;
        guarded("edit", [&] {
            self->m_dialog.handle_text_edited(id_of(w), to_utf16(gtk_entry_get_text(GTK_ENTRY(w))));
        });
    }

    static gboolean on_focus_in(GtkWidget* w, GdkEvent*, GtkDialogPeer* self) {
        guarded("focus", [&] { self->m_dialog.handle_focus(id_of(w)); });
        return FALSE;
    }

    static gboolean on_key(GtkWidget*, GdkEventKey* event, GtkDialogPeer* self) {
        if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK))
            return FALSE;
        bool handled = false;
        guarded("key", [&] {
            switch (event->keyval) {
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
                self->m_dialog.handle_key(DialogKey::enter);
                handled = true;
                break;
            case GDK_KEY_Escape:
                self->m_dialog.handle_key(DialogKey::escape);
                handled = true;
                break;
            case GDK_KEY_Tab:
                self->m_dialog.handle_key(DialogKey::tab);
                handled = true;
                break;
            }
        });
        return handled;
    }

    // A modeless panel without a caption over the plug-in dialog that owns it
    // (the connection check over the login dialog) covers that dialog whole,
    // its own controls centred: centred at its own size it would leave the
    // dialog's controls half-hidden around its edges.
    void cover_owner_dialog() {
        if ((m_dialog.dialog_template().style & dialog_caption) || m_dialog.is_modal())
            return;
        GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(m_window));
        if (!owner || !gtk_widget_get_mapped(GTK_WIDGET(owner)) ||
            !gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(owner)),
                                         "qv-dialog"))
            return;
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(owner)), &x, &y);
        const int owner_width = gtk_widget_get_allocated_width(GTK_WIDGET(owner));
        const int owner_height = gtk_widget_get_allocated_height(GTK_WIDGET(owner));
        const Rect client = m_dialog.client_rect();
        const int width = std::max(owner_width, client.width);
        const int height = std::max(owner_height, client.height);
        gtk_widget_set_halign(m_fixed, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(m_fixed, GTK_ALIGN_CENTER);
        gtk_widget_set_size_request(m_events, width, height);
        gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_NONE);
        gtk_window_move(GTK_WINDOW(m_window), x - (width - owner_width) / 2,
                        y - (height - owner_height) / 2);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, GtkDialogPeer* self) {
        guarded("close", [&] { self->m_dialog.handle_close(); });
        return TRUE; // the dialog decides whether it ends
    }

    static gboolean on_released(GtkWidget* events, GdkEventButton* event, GtkDialogPeer* self) {
        if (event->button != GDK_BUTTON_PRIMARY)
            return FALSE;
        // The event's own coordinates are those of whichever window it hit (a
        // shield's, say); the root position gives the client point.
        int ox = 0, oy = 0;
        gdk_window_get_origin(gtk_widget_get_window(events), &ox, &oy);
        GtkAllocation a;
        gtk_widget_get_allocation(events, &a);
        // The controls' layout may sit inset in the box (a panel covering its owner).
        GtkAllocation inset;
        gtk_widget_get_allocation(self->m_fixed, &inset);
        const int px = static_cast<int>(event->x_root) - ox - a.x - inset.x;
        const int py = static_cast<int>(event->y_root) - oy - a.y - inset.y;
        guarded("mouse-up", [&] {
            const ControlState* c = self->m_dialog.input_control_at(px, py);
            if (c && c->enabled)
                return; // the control takes its own click
            self->m_dialog.on_left_button_up(px, py);
        });
        return FALSE;
    }

    Dialog& m_dialog;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_events = nullptr;
    GtkWidget* m_fixed = nullptr;
    std::map<int, GtkWidget*> m_widgets;
    std::map<int, GtkWidget*> m_shields;
    bool m_updating = false;
};

} // namespace

std::unique_ptr<DialogPeer> make_dialog_peer(Dialog& dialog) {
    return std::make_unique<GtkDialogPeer>(dialog);
}

} // namespace platform::gtk
