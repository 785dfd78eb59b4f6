// The host's tabs: document tabs and plug-in tabs, which one is active, and the
// window a plug-in tab hands the plug-in.
#include "runtime/host_runtime.h"
#include "runtime/seal_checker.h"
#include "runtime/text.h"

namespace qvhost {

namespace {

void window_get_client_size(QvHostWindow* self, int* width, int* height) {
    auto* w = reinterpret_cast<TabWindow*>(self);
    if (width)
        *width = w && w->tab ? w->tab->width : 0;
    if (height)
        *height = w && w->tab ? w->tab->height : 0;
}

void window_set_listener(QvHostWindow* self, void (*on_resize)(void*, int, int),
                         void (*on_destroy)(void*), void* ctx) {
    auto* w = reinterpret_cast<TabWindow*>(self);
    if (!w)
        return;
    w->on_resize = on_resize;
    w->on_destroy = on_destroy;
    w->listener_ctx = ctx;
}

} // namespace

QvHostWindow* HostRuntime::open_plugin_tab(std::u16string title, bool activate,
                                           const QvTabRecord* record) {
    auto tab = std::make_unique<Tab>();
    Tab* t = tab.get();
    {
        std::lock_guard lock(mutex);
        tab->id = m_next_tab_id++;
        tab->title = std::move(title);
        if (record)
            tab->record = *record;
        tab->window = std::make_unique<TabWindow>();
        tab->window->tab = t;
        tab->window->base.size = sizeof(QvHostWindow);
        tab->window->base.get_client_size = &window_get_client_size;
        tab->window->base.set_listener = &window_set_listener;
        m_last_tab_id = tab->id;
        m_tabs.push_back(std::move(tab));
    }
    t->window->base.native_container = m_frontend->create_tab_page(*t, activate);
    emit({{"event", "tab_opened"},
          {"tab", t->id},
          {"title", to_utf8(t->title)},
          {"plugin", true},
          {"index", tab_index(*t)}});
    if (activate) {
        tab_activated(t);
        m_frontend->show_tab(*t);
    }
    return &t->window->base;
}

Tab* HostRuntime::find_tab(QvTabId id) {
    for (auto& t : m_tabs)
        if (t->id == id)
            return t.get();
    return nullptr;
}

std::vector<Tab*> HostRuntime::open_tabs() const {
    std::vector<Tab*> out;
    for (auto& t : m_tabs)
        if (t->open)
            out.push_back(t.get());
    return out;
}

bool HostRuntime::close_tab(QvTabId id) {
    Tab* t = find_tab(id);
    if (!t || !t->open)
        return false;
    {
        std::lock_guard lock(mutex);
        t->open = false;
        if (t->document)
            t->document->open = false;
    }
    if (m_seal_checker)
        m_seal_checker->withdraw(t->id);
    // The plug-in hears of the destruction while its content still sits in the
    // container, so it can take its widgets out; the listener is cleared first so
    // that it can never run twice.
    if (t->window && t->window->on_destroy) {
        auto on_destroy = t->window->on_destroy;
        void* ctx = t->window->listener_ctx;
        t->window->on_destroy = nullptr;
        t->window->on_resize = nullptr;
        on_destroy(ctx);
    }
    m_frontend->destroy_tab_page(*t);
    if (t->window)
        t->window->base.native_container = nullptr;
    emit({{"event", "tab_closed"}, {"tab", t->id}, {"title", to_utf8(t->title)}});
    if (m_active_tab == t) {
        // The tab opened just before becomes the active one, as in most tabbed hosts.
        Tab* next = nullptr;
        for (auto& other : m_tabs)
            if (other->open)
                next = other.get();
        {
            std::lock_guard lock(mutex);
            m_active_tab = nullptr;
        }
        tab_activated(next);
        if (next) {
            m_frontend->show_tab(*next);
        } else {
            emit({{"event", "tab_activated"}, {"tab", 0}});
            fire_document_activated(nullptr);
        }
    }
    return true;
}

int HostRuntime::tab_index(const Tab& tab) const {
    int index = 0;
    for (const auto& t : m_tabs) {
        if (t.get() == &tab)
            return t->open ? index : -1;
        if (t->open)
            ++index;
    }
    return -1;
}

void HostRuntime::tab_resized(Tab& tab, int width, int height) {
    if (tab.width == width && tab.height == height)
        return;
    tab.width = width;
    tab.height = height;
    if (tab.open && tab.window && tab.window->on_resize)
        tab.window->on_resize(tab.window->listener_ctx, width, height);
}

} // namespace qvhost
