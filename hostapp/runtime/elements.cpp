// The plug-in's elements in the host: toolbars and their buttons, the ribbon,
// menus; finding, pressing, their enable states and their JSON snapshot.
#include "runtime/host_runtime.h"
#include "runtime/text.h"

#include <algorithm>

namespace qvhost {

namespace {

// Sub-items go first, each record through its own release function. Clearing both fields makes a
// second call on the same element harmless.
void release_element_records(QvRibbonElement& e) {
    for (auto& sub : e.sub_items)
        release_element_records(*sub);
    if (e.record && e.release)
        e.release(e.record);
    e.record = nullptr;
    e.release = nullptr;
}

// Depth first, the element before its sub-items, so with duplicate names the outer or earlier one
// is found.
QvRibbonElement* find_in(QvRibbonElement& e, const std::string& name) {
    if (e.name == name)
        return &e;
    for (auto& s : e.sub_items)
        if (auto* f = find_in(*s, name))
            return f;
    return nullptr;
}

// Calls the plug-in's enable callbacks through element_enabled, so a snapshot with elements in it
// runs plug-in code.
nlohmann::json element_json(const QvRibbonElement& e) {
    nlohmann::json j{{"name", e.name},
                     {"title", to_utf8(e.title)},
                     {"tooltip_title", to_utf8(e.tooltip_title)},
                     {"tooltip_description", to_utf8(e.tooltip_description)},
                     {"enabled", HostRuntime::element_enabled(e)},
                     {"has_large_image", !e.large_image.pixels.empty()}};
    nlohmann::json subs = nlohmann::json::array();
    for (auto& s : e.sub_items)
        subs.push_back(element_json(*s));
    j["items"] = subs;
    return j;
}

} // namespace

// The first item in menu order that matches by either name or title wins, even when a later one
// matches by name.
QvMenuItem* find_menu_item(const QvMenu& menu, const std::string& name_or_title) {
    for (auto* item : menu.items)
        if (item->name == name_or_title || to_utf8(item->title) == name_or_title)
            return item;
    return nullptr;
}

nlohmann::json menu_items_json(const QvMenu& menu) {
    nlohmann::json items = nlohmann::json::array();
    for (auto* item : menu.items)
        items.push_back({{"name", item->name}, {"title", to_utf8(item->title)}});
    return items;
}

// An empty name matches any button and so gives the first one of the first toolbar that has
// buttons.
QvToolbarButton* HostRuntime::find_toolbar_button(const std::string& name) const {
    for (auto& t : m_toolbars)
        for (auto* b : t->buttons)
            if (name.empty() || b->name == name)
                return b;
    return nullptr;
}

QvRibbonElement* HostRuntime::find_ribbon_element(const std::string& name) {
    for (auto& c : m_ribbon.categories)
        for (auto& p : c->panels)
            for (auto& e : p->elements)
                if (auto* f = find_in(*e, name))
                    return f;
    return nullptr;
}

bool HostRuntime::button_enabled(const QvToolbarButton& b) {
    return b.enable ? b.enable(b.record) != 0 : true;
}

bool HostRuntime::element_enabled(const QvRibbonElement& e) {
    // A sub-item without its own enable callback follows its drop-down button.
    if (e.enable)
        return e.enable(e.record) != 0;
    // Climbs until an ancestor has a callback: a sub-item two levels down asks its parent, then
    // the parent's parent. With no callback on the way the element is enabled.
    return e.parent ? element_enabled(*e.parent) : true;
}

// Asks the enable callback afresh instead of trusting the last snapshot. The event goes out before
// the callback, so it precedes whatever the press causes.
bool HostRuntime::press_toolbar_button(QvToolbarButton& button, int x, int y) {
    if (!button.press || !button_enabled(button))
        return false;
    emit({{"event", "toolbar_pressed"}, {"name", button.name}});
    button.press(button.record, x, y);
    return true;
}

bool HostRuntime::execute_ribbon_element(QvRibbonElement& element) {
    if (!element.execute || !element_enabled(element))
        return false;
    emit({{"event", "ribbon_pressed"}, {"name", element.name}});
    element.execute(element.record);
    return true;
}

// Menu items have no enable callback, so only a missing execute callback stops them.
bool HostRuntime::execute_menu_item(QvMenuItem& item) {
    if (!item.execute)
        return false;
    item.execute(item.record);
    return true;
}

nlohmann::json HostRuntime::elements_json() const {
    nlohmann::json toolbars = nlohmann::json::array();
    for (auto& t : m_toolbars) {
        nlohmann::json buttons = nlohmann::json::array();
        for (auto* b : t->buttons)
            buttons.push_back({{"name", b->name},
                               {"title", to_utf8(b->title)},
                               {"tooltip", to_utf8(b->tooltip)},
                               {"enabled", button_enabled(*b)},
                               {"has_icon", b->has_icon}});
        toolbars.push_back({{"name", t->name},
                            {"title", to_utf8(t->title)},
                            {"caption", to_utf8(t->caption)},
                            {"shown", t->shown},
                            {"buttons", buttons}});
    }
    nlohmann::json ribbon = nlohmann::json::array();
    // In the other forms the ribbon list stays empty, while the toolbars are listed in each of
    // them.
    if (m_options.ui_form == UiForm::ribbon) {
        for (auto& c : m_ribbon.categories)
            for (auto& p : c->panels)
                for (auto& e : p->elements) {
                    auto j = element_json(*e);
                    j["category"] = c->name;
                    j["panel"] = p->name;
                    ribbon.push_back(j);
                }
    }
    return {{"toolbars", toolbars}, {"ribbon", ribbon}};
}

void HostRuntime::refresh_element_states() {
    // The snapshot runs the plug-in's enable callbacks, which belong on the UI thread. A call from
    // elsewhere is dropped, and the next one on the UI thread picks up the change.
    if (!is_ui_thread())
        return;
    auto now = elements_json();
    if (now == m_last_elements)
        return;
    // Stored before the event goes out, so a refresh caused by that event compares with the new
    // state.
    m_last_elements = now;
    // A copy, because the added "event" key must not enter the stored snapshot: the comparison
    // above would then never find two equal states.
    auto event = now;
    event["event"] = "elements";
    emit(event);
    m_frontend->elements_changed();
}

void HostRuntime::release_menu_item(QvMenuItem* item) {
    // Menus hold plain pointers to their items, so the item leaves each menu before it is
    // destroyed.
    for (auto& m : menus)
        std::erase(m->items, item);
    menu_items.remove_if([item](const auto& p) { return p.get() == item; });
}

void HostRuntime::release_menu(QvMenu* menu) {
    // Only the menu goes. Its items belong to menu_items and live until they are released
    // themselves.
    menus.remove_if([menu](const auto& p) { return p.get() == menu; });
}

void HostRuntime::release_toolbar(QvToolbar* toolbar) {
    auto it = std::find_if(m_toolbars.begin(), m_toolbars.end(),
                           [toolbar](const auto& p) { return p.get() == toolbar; });
    // A toolbar that is not in the list, such as one already released, is ignored.
    if (it == m_toolbars.end())
        return;
    // The toolbar owns the buttons it holds.
    for (auto* b : (*it)->buttons)
        toolbar_buttons.remove_if([b](const auto& p) { return p.get() == b; });
    m_toolbars.erase(it);
    m_frontend->elements_changed();
}

// Must run while the plug-in's code is still loaded, because the release functions are its own.
// Records are released on the host's elements too, which may carry plug-in records or sub-items,
// but only elements marked from_plugin are erased from the panels.
void HostRuntime::remove_plugin_elements() {
    for (auto& category : m_ribbon.categories) {
        for (auto& panel : category->panels) {
            for (auto& e : panel->elements)
                release_element_records(*e);
            std::erase_if(panel->elements, [](const auto& e) { return e->from_plugin; });
        }
    }
    m_toolbars.clear();
    toolbar_buttons.clear();
    menus.clear();
    menu_items.clear();
}

} // namespace qvhost
