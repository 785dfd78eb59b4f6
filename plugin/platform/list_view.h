// The list view: a native list of rows in columns inside a view, each row with
// lines of its own beneath it (a two-level tree), one row selected at a time.
// The keys a list is worked with (Enter, Delete, F5) and a context menu of
// actions reach its owner as events; the list itself changes nothing.
#pragma once

#include "platform/backend.h"
#include "platform/window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ListColumn {
    std::u16string title;
    int width = 120; ///< pixels, at the start
};

/// One row: its key (what the owner knows it by), its cells, one per column,
/// and the lines shown beneath it, each with cells of its own.
struct ListRow {
    std::string key;
    std::vector<std::u16string> cells;
    std::vector<std::vector<std::u16string>> lines;
    friend bool operator==(const ListRow&, const ListRow&) = default;
};

/// One entry of the list's context menu.
struct ListAction {
    int id = 0;
    std::u16string text;
    bool enabled = true;
    friend bool operator==(const ListAction&, const ListAction&) = default;
};

/// The keys a list reports.
enum class ListKey { enter, del, f5 };

class ListView;

/// Native side of one list view.
class ListPeer {
  public:
    virtual ~ListPeer() = default;
    /// Puts the list into `container_native` (the parent view's GtkContainer*,
    /// may be null headless) with these columns.
    virtual void create(void* container_native, const Rect& rect,
                        const std::vector<ListColumn>& columns) = 0;
    /// Shows these rows in place of the ones shown, of which the first
    /// `unchanged` are the same as those shown already (a peer need not touch
    /// them); selects row `selected` (-1: none).
    virtual void set_rows(const std::vector<ListRow>& rows, int selected,
                          std::size_t unchanged) = 0;
    virtual void select(int row) = 0;
    virtual void focus() = 0;
    virtual void move(const Rect& rect) = 0;
    virtual void* native_widget() = 0;
    /// Whether the peer says itself when rows it was given are on screen
    /// (ListView::handle_drawn, once a frame was drawn after them); else the
    /// list counts them drawn once set.
    virtual bool reports_drawn() const { return false; }
};

/// A list child window of a `View`; normally a member of its view, dying with it.
/// Events arrive on the UI thread from the back-end, and reach the owner's
/// handlers, which may destroy the view (handlers are looked at after the call
/// only through the list's handle).
class ListView : public Window {
  public:
    ListView();
    ~ListView() override;

    /// Creates the list in the parent view's host window, filling its client
    /// area. False when the parent has no host window or the list exists already.
    bool create(View& parent, std::vector<ListColumn> columns);
    /// Shows `rows`; the row selected before stays selected when a row with its
    /// key is among them, else the first row is (none in an empty list). Rows
    /// at the start equal to those shown are left as they are on screen, so
    /// rows added after the shown ones cost only their own drawing.
    void set_rows(std::vector<ListRow> rows);
    /// Selects the row with that key (telling the owner when the selection
    /// changed); false when there is none.
    bool select_key(const std::string& key);
    /// The selected row's key, or empty.
    std::string selected_key() const;
    int selected_row() const { return m_selected; }
    const std::vector<ListRow>& rows() const { return m_rows; }
    const std::vector<ListColumn>& columns() const { return m_columns; }
    /// The context menu's entries, as the owner last set them.
    void set_actions(std::vector<ListAction> actions) { m_actions = std::move(actions); }
    const std::vector<ListAction>& actions() const { return m_actions; }
    void focus();
    bool has_focus() const { return m_focused; }
    void move(int x, int y, int width, int height);

    // The owner's handlers (any may be empty).
    std::function<void(ListKey)> on_key;
    std::function<void(int action_id)> on_action;
    std::function<void()> on_selection_changed;

    bool has_native_window() const override { return m_peer != nullptr; }
    void* native_toplevel() override;
    void destroy_window() override;

    // --- events, from the back-ends -----------------------------------------
    /// The user selected row `row` (-1: none). A line beneath a row selects it.
    void handle_selection(int row);
    /// A key was pressed in the list; a double click on a row is Enter.
    void handle_key(ListKey key);
    /// The user chose an action of the context menu; a disabled one does nothing.
    void handle_action(int id);
    void handle_focus(bool focused) { m_focused = focused; }
    /// The rows last set have been drawn on screen (reported as "list_drawn").
    void handle_drawn();

    /// The live list views that have a native side, in creation order. UI thread.
    static std::vector<ListView*> live_lists();

  private:
    std::unique_ptr<ListPeer> m_peer;
    std::vector<ListColumn> m_columns;
    std::vector<ListRow> m_rows;
    std::vector<ListAction> m_actions;
    int m_selected = -1;
    bool m_focused = false;
};

} // namespace platform
