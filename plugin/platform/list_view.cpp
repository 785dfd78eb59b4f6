#include "platform/list_view.h"

#include "platform/events_internal.h"

#include <algorithm>

namespace platform {
namespace {

std::vector<ListView*>& list_registry() {
    static auto* list = new std::vector<ListView*>; // lives as long as the process
    return *list;
}

} // namespace

ListView::ListView() = default;

ListView::~ListView() {
    destroy_window();
}

bool ListView::create(View& parent, std::vector<ListColumn> columns) {
    if (m_peer || !parent.host_window())
        return false;
    m_columns = std::move(columns);
    int width = 0, height = 0;
    parent.client_size(width, height);
    m_peer = backend().make_list_peer(*this);
    m_peer->create(parent.native_container(), Rect{0, 0, width, height}, m_columns);
    list_registry().push_back(this);
    return true;
}

void ListView::set_rows(std::vector<ListRow> rows) {
    const std::string kept = selected_key();
    std::size_t unchanged = 0;
    while (unchanged < m_rows.size() && unchanged < rows.size() &&
           m_rows[unchanged] == rows[unchanged])
        ++unchanged;
    m_rows = std::move(rows);
    m_selected = m_rows.empty() ? -1 : 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (!kept.empty() && m_rows[i].key == kept)
            m_selected = static_cast<int>(i);
    if (!m_peer)
        return;
    m_peer->set_rows(m_rows, m_selected, unchanged);
    if (!m_peer->reports_drawn())
        handle_drawn();
}

bool ListView::select_key(const std::string& key) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key != key)
            continue;
        const bool changed = m_selected != static_cast<int>(i);
        m_selected = static_cast<int>(i);
        if (m_peer)
            m_peer->select(m_selected);
        // The owner learns of it as of a selection by the user (the peer's own
        // report finds the row selected already and says nothing).
        if (changed && on_selection_changed)
            on_selection_changed();
        return true;
    }
    return false;
}

std::string ListView::selected_key() const {
    if (m_selected < 0 || m_selected >= static_cast<int>(m_rows.size()))
        return {};
    return m_rows[static_cast<std::size_t>(m_selected)].key;
}

void ListView::focus() {
    if (!m_peer)
        return;
    m_focused = true;
    m_peer->focus();
}

void ListView::move(int x, int y, int width, int height) {
    if (m_peer)
        m_peer->move(Rect{x, y, width, height});
}

void* ListView::native_toplevel() {
    return m_peer ? backend().toplevel_of(m_peer->native_widget()) : nullptr;
}

void ListView::destroy_window() {
    if (!m_peer)
        return;
    auto& list = list_registry();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    m_peer.reset();
}

void ListView::handle_selection(int row) {
    const int selected = row >= 0 && row < static_cast<int>(m_rows.size()) ? row : -1;
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (on_selection_changed)
        on_selection_changed();
}

void ListView::handle_drawn() {
    report_list_drawn(*this);
}

void ListView::handle_key(ListKey key) {
    if (on_key)
        on_key(key);
}

void ListView::handle_action(int id) {
    const auto it = std::find_if(m_actions.begin(), m_actions.end(),
                                 [id](const ListAction& a) { return a.id == id; });
    if (it == m_actions.end() || !it->enabled)
        return;
    if (on_action)
        on_action(id);
}

std::vector<ListView*> ListView::live_lists() {
    return list_registry();
}

} // namespace platform
