// The list view's GTK side: a GtkTreeView over a GtkListStore in a scrolled
// window. Each row is an entry followed by an entry for each of its lines,
// indented beneath it (a flat store: rows added below what the view shows are
// not drawn, as they would be when each had to be expanded in a tree).
// Enter and double click come as row-activated, Delete and F5 as key presses,
// the context menu on the right button or the menu key.
#include "platform/gtk/gtk_internal.h"
#include "platform/list_view.h"
#include "platform/utf8.h"

#include <memory>

namespace platform::gtk {
namespace {

// How far a row's lines are indented beneath it, in pixels.
constexpr int kLineIndent = 24;

class GtkListPeer final : public ListPeer {
  public:
    explicit GtkListPeer(ListView& list) : m_list(list) {}

    ~GtkListPeer() override {
        stop_watching_frames();
        if (m_menu) {
            gtk_widget_destroy(m_menu);
            g_object_unref(m_menu);
        }
        if (!m_scroll)
            return;
        g_signal_handlers_disconnect_by_data(m_tree, this);
        g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_tree)),
                                             this);
        gtk_widget_destroy(m_scroll);
        g_object_unref(m_scroll);
        g_object_unref(m_store);
        if (m_holder) {
            gtk_widget_destroy(m_holder);
            g_object_unref(m_holder);
        }
    }

    void create(void* container_native, const Rect& rect,
                const std::vector<ListColumn>& columns) override {
        m_columns = static_cast<int>(columns.size());
        // The texts, then the row an entry belongs to, then its indent.
        std::vector<GType> types(columns.size() + 2, G_TYPE_STRING);
        types[columns.size()] = G_TYPE_INT;
        types[columns.size() + 1] = G_TYPE_INT;
        m_store = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
        m_tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_store));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
            GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
                to_utf8(columns[i].title).c_str(), renderer, "text", static_cast<gint>(i), nullptr);
            if (i == 0)
                gtk_tree_view_column_add_attribute(column, renderer, "xpad", m_columns + 1);
            gtk_tree_view_column_set_resizable(column, TRUE);
            gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_fixed_width(column, columns[i].width);
            gtk_tree_view_append_column(GTK_TREE_VIEW(m_tree), column);
        }
        // Every row is one line of text: with rows of one height the tree
        // measures only those it shows, not each of a long list's.
        gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(m_tree), TRUE);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(m_tree));
        gtk_tree_selection_set_mode(selection, GTK_SELECTION_BROWSE);
        g_signal_connect(selection, "changed", G_CALLBACK(&GtkListPeer::on_changed), this);
        g_signal_connect(m_tree, "row-activated", G_CALLBACK(&GtkListPeer::on_activated), this);
        g_signal_connect(m_tree, "key-press-event", G_CALLBACK(&GtkListPeer::on_key), this);
        g_signal_connect(m_tree, "button-press-event", G_CALLBACK(&GtkListPeer::on_button), this);
        g_signal_connect(m_tree, "popup-menu", G_CALLBACK(&GtkListPeer::on_popup), this);
        g_signal_connect(m_tree, "focus-in-event", G_CALLBACK(&GtkListPeer::on_focus_in), this);
        g_signal_connect(m_tree, "focus-out-event", G_CALLBACK(&GtkListPeer::on_focus_out), this);

        m_scroll = gtk_scrolled_window_new(nullptr, nullptr);
        g_object_ref_sink(m_scroll);
        gtk_container_add(GTK_CONTAINER(m_scroll), m_tree);
        gtk_widget_set_hexpand(m_scroll, TRUE);
        gtk_widget_set_vexpand(m_scroll, TRUE);
        GtkWidget* container = container_native && GTK_IS_CONTAINER(container_native)
                                   ? GTK_WIDGET(container_native)
                                   : nullptr;
        if (!container) {
            m_holder = gtk_offscreen_window_new();
            g_object_ref_sink(m_holder);
            gtk_window_set_default_size(GTK_WINDOW(m_holder), rect.width, rect.height);
            container = m_holder;
        }
        if (GTK_IS_FIXED(container))
            gtk_fixed_put(GTK_FIXED(container), m_scroll, rect.x, rect.y);
        else
            gtk_container_add(GTK_CONTAINER(container), m_scroll);
        move(rect);
        gtk_widget_show_all(m_scroll);
        if (m_holder)
            gtk_widget_show(m_holder);
    }

    void set_rows(const std::vector<ListRow>& rows, int selected, std::size_t unchanged) override {
        m_filling = true;
        if (unchanged == 0) {
            // A new list: the store is filled while the view does not watch
            // it, one layout of the whole list afterwards instead of one per
            // entry inserted.
            g_object_ref(m_store);
            gtk_tree_view_set_model(GTK_TREE_VIEW(m_tree), nullptr);
            gtk_list_store_clear(m_store);
            m_positions.clear();
            m_entries = 0;
            for (std::size_t r = 0; r < rows.size(); ++r)
                append(rows[r], static_cast<int>(r));
            gtk_tree_view_set_model(GTK_TREE_VIEW(m_tree), GTK_TREE_MODEL(m_store));
            g_object_unref(m_store);
        } else {
            // The rows shown first stay; those after them are replaced.
            if (unchanged < m_positions.size()) {
                GtkTreeIter iter;
                bool more = gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_store), &iter, nullptr,
                                                          m_positions[unchanged]);
                while (more)
                    more = gtk_list_store_remove(m_store, &iter);
                m_entries = m_positions[unchanged];
                m_positions.resize(unchanged);
            }
            for (std::size_t r = unchanged; r < rows.size(); ++r)
                append(rows[r], static_cast<int>(r));
        }
        select(selected);
        m_filling = false;
        report_after_next_frame();
    }

    bool reports_drawn() const override { return true; }

    void select(int row) override {
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(m_tree));
        GtkTreeIter iter;
        if (row < 0 || static_cast<std::size_t>(row) >= m_positions.size() ||
            !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_store), &iter, nullptr,
                                           m_positions[static_cast<std::size_t>(row)])) {
            gtk_tree_selection_unselect_all(selection);
            return;
        }
        const bool was_filling = m_filling;
        m_filling = true;
        gtk_tree_selection_select_iter(selection, &iter);
        GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(m_store), &iter);
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(m_tree), path, nullptr, FALSE);
        gtk_tree_path_free(path);
        m_filling = was_filling;
    }

    void focus() override {
        if (m_tree)
            gtk_widget_grab_focus(m_tree);
    }

    void move(const Rect& rect) override {
        if (!m_scroll)
            return;
        GtkWidget* parent = gtk_widget_get_parent(m_scroll);
        if (parent && GTK_IS_FIXED(parent)) {
            gtk_fixed_move(GTK_FIXED(parent), m_scroll, rect.x, rect.y);
            gtk_widget_set_size_request(m_scroll, rect.width, rect.height);
        }
        gtk_widget_queue_resize(m_scroll);
    }

    void* native_widget() override { return m_tree; }

  private:
    // A row and the lines beneath it at the end of the store.
    void append(const ListRow& r, int index) {
        m_positions.push_back(m_entries);
        insert(r.cells, index, 0);
        for (const auto& line : r.lines)
            insert(line, index, kLineIndent);
    }

    // The rows just set are on screen once the window's next frame has been
    // painted (what changed of the list is drawn in it); that is reported
    // then. Without a frame clock (the list is not realized) nothing of it
    // can be drawn, and it is reported at once.
    void report_after_next_frame() {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(m_tree);
        if (!clock) {
            stop_watching_frames();
            m_list.handle_drawn();
            return;
        }
        if (clock != m_clock) {
            stop_watching_frames();
            m_clock = GDK_FRAME_CLOCK(g_object_ref(clock));
            m_after_paint = g_signal_connect(m_clock, "after-paint",
                                             G_CALLBACK(&GtkListPeer::on_after_paint), this);
        }
        gdk_frame_clock_request_phase(m_clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    }

    void stop_watching_frames() {
        if (!m_clock)
            return;
        g_signal_handler_disconnect(m_clock, m_after_paint);
        g_object_unref(m_clock);
        m_clock = nullptr;
        m_after_paint = 0;
    }

    static void on_after_paint(GdkFrameClock*, GtkListPeer* self) {
        // Once per set of rows; the handler may end the list's view.
        self->stop_watching_frames();
        guarded("list drawn", [&] { self->m_list.handle_drawn(); });
    }

    // One entry at the end of the store, every column in one call.
    void insert(const std::vector<std::u16string>& cells, int row, int indent) {
        const auto n = static_cast<std::size_t>(m_columns);
        std::vector<std::string> texts(n);
        std::vector<GValue> values(n + 2);
        std::vector<gint> columns(n + 2);
        for (std::size_t c = 0; c < n; ++c) {
            if (c < cells.size())
                texts[c] = to_utf8(cells[c]);
            g_value_init(&values[c], G_TYPE_STRING);
            g_value_set_static_string(&values[c], texts[c].c_str());
            columns[c] = static_cast<gint>(c);
        }
        g_value_init(&values[n], G_TYPE_INT);
        g_value_set_int(&values[n], row);
        columns[n] = m_columns;
        g_value_init(&values[n + 1], G_TYPE_INT);
        g_value_set_int(&values[n + 1], indent);
        columns[n + 1] = m_columns + 1;
        GtkTreeIter iter;
        gtk_list_store_insert_with_valuesv(m_store, &iter, -1, columns.data(), values.data(),
                                           static_cast<gint>(values.size()));
        for (GValue& v : values)
            g_value_unset(&v);
        ++m_entries;
    }

    int row_of(GtkTreeIter* iter) {
        gint row = -1;
        gtk_tree_model_get(GTK_TREE_MODEL(m_store), iter, m_columns, &row, -1);
        return row;
    }

    // The handlers may end the list's view: the peer is not touched after them
    // unless its list is still alive.
    static void on_changed(GtkTreeSelection* selection, GtkListPeer* self) {
        if (self->m_filling)
            return;
        GtkTreeIter iter;
        const int row =
            gtk_tree_selection_get_selected(selection, nullptr, &iter) ? self->row_of(&iter) : -1;
        guarded("list selection", [&] { self->m_list.handle_selection(row); });
    }

    static void on_activated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*,
                             GtkListPeer* self) {
        GtkTreeIter iter;
        if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(self->m_store), &iter, path))
            return;
        const int row = self->row_of(&iter);
        guarded("list activation", [&] {
            self->m_list.handle_selection(row);
            self->m_list.handle_key(ListKey::enter);
        });
    }

    static gboolean on_key(GtkWidget*, GdkEventKey* event, GtkListPeer* self) {
        ListKey key;
        if (event->keyval == GDK_KEY_Delete || event->keyval == GDK_KEY_KP_Delete)
            key = ListKey::del;
        else if (event->keyval == GDK_KEY_F5)
            key = ListKey::f5;
        else
            return FALSE;
        guarded("list key", [&] { self->m_list.handle_key(key); });
        return TRUE;
    }

    static gboolean on_button(GtkWidget*, GdkEventButton* event, GtkListPeer* self) {
        if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY)
            return FALSE;
        GtkTreePath* path = nullptr;
        if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(self->m_tree), static_cast<gint>(event->x),
                                          static_cast<gint>(event->y), &path, nullptr, nullptr,
                                          nullptr)) {
            GtkTreeIter iter;
            if (gtk_tree_model_get_iter(GTK_TREE_MODEL(self->m_store), &iter, path)) {
                const int row = self->row_of(&iter);
                self->select(row);
                guarded("list selection", [&] { self->m_list.handle_selection(row); });
            }
            gtk_tree_path_free(path);
        }
        self->popup(reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }

    static gboolean on_popup(GtkWidget*, GtkListPeer* self) {
        self->popup(nullptr);
        return TRUE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, GtkListPeer* self) {
        self->m_list.handle_focus(true);
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, GtkListPeer* self) {
        self->m_list.handle_focus(false);
        return FALSE;
    }

    // The menu is made afresh from the list's actions each time it opens.
    void popup(GdkEvent* event) {
        if (m_menu) {
            gtk_widget_destroy(m_menu);
            g_object_unref(m_menu);
            m_menu = nullptr;
        }
        if (m_list.actions().empty())
            return;
        m_menu = gtk_menu_new();
        g_object_ref_sink(m_menu);
        for (const ListAction& action : m_list.actions()) {
            GtkWidget* item = gtk_menu_item_new_with_label(to_utf8(action.text).c_str());
            gtk_widget_set_sensitive(item, action.enabled);
            g_object_set_data(G_OBJECT(item), "qv-action", GINT_TO_POINTER(action.id));
            g_signal_connect(item, "activate", G_CALLBACK(&GtkListPeer::on_menu_item), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), item);
        }
        gtk_widget_show_all(m_menu);
        gtk_menu_attach_to_widget(GTK_MENU(m_menu), m_tree, nullptr);
        if (event)
            gtk_menu_popup_at_pointer(GTK_MENU(m_menu), event);
        else
            gtk_menu_popup_at_widget(GTK_MENU(m_menu), m_tree, GDK_GRAVITY_CENTER,
                                     GDK_GRAVITY_NORTH_WEST, nullptr);
    }

    static void on_menu_item(GtkMenuItem* item, GtkListPeer* self) {
        const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "qv-action"));
        // The action may end the view and this peer with it: it runs once the
        // menu is done, bound to the list.
        post_task(self->m_list.handle(), [list = self->m_list.handle(), id] {
            if (auto* l = dynamic_cast<ListView*>(Window::from_handle(list)))
                l->handle_action(id);
        });
    }

    ListView& m_list;
    int m_columns = 0;
    bool m_filling = false;
    std::vector<gint> m_positions;    ///< each row's entry in the store
    gint m_entries = 0;               ///< entries in the store
    GdkFrameClock* m_clock = nullptr; ///< watched for the frame after rows were set
    gulong m_after_paint = 0;
    GtkListStore* m_store = nullptr;
    GtkWidget* m_tree = nullptr;
    GtkWidget* m_scroll = nullptr;
    GtkWidget* m_holder = nullptr;
    GtkWidget* m_menu = nullptr;
};

} // namespace

std::unique_ptr<ListPeer> make_list_peer(ListView& list) {
    return std::make_unique<GtkListPeer>(list);
}

} // namespace platform::gtk
