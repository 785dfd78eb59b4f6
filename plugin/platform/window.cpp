#include "platform/window.h"

#include "platform/boundary.h"

#include <exception>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct WindowRegistry {
    std::mutex mutex;
    std::unordered_map<WindowHandle, Window*> windows;
};

WindowRegistry& registry() {
    static WindowRegistry* instance = new WindowRegistry; // lives as long as the process
    return *instance;
}

} // namespace

Window::Window() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.windows.emplace(handle(), this);
}

Window::~Window() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.windows.erase(handle());
}

bool Window::on_message(MessageId, WParam, LParam) {
    return false;
}

void Window::destroy_window() {}

Window* Window::from_handle(WindowHandle handle) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.windows.find(handle);
    return it == reg.windows.end() ? nullptr : it->second;
}

View::View() = default;

View::~View() {
    // Deleted by its owner before the host window died: stop listening, so the host
    // never calls back into freed memory.
    if (m_host)
        m_host->set_listener(m_host, nullptr, nullptr, nullptr);
}

bool View::subclass_host_window(QvHostWindow* host) {
    if (!host || m_host)
        return false;
    m_host = host;
    try {
        pre_subclass();
    } catch (...) {
        m_host = nullptr;
        throw;
    }
    host->set_listener(host, &View::resize_thunk, &View::destroy_thunk, this);
    return true;
}

void* View::native_container() const {
    return m_host ? m_host->native_container : nullptr;
}

void View::client_size(int& width, int& height) const {
    width = height = 0;
    if (m_host && m_host->get_client_size)
        m_host->get_client_size(m_host, &width, &height);
}

void* View::native_toplevel() {
    void* container = native_container();
    return container ? backend().toplevel_of(container) : nullptr;
}

void View::destroy_window() {
    if (!m_host)
        return;
    m_host->set_listener(m_host, nullptr, nullptr, nullptr);
    m_host = nullptr;
}

void View::resize_thunk(void* ctx, int w, int h) {
    // A host callback: nothing may propagate into the host.
    guarded("view size handler", [&] { static_cast<View*>(ctx)->on_size(w, h); });
}

void View::destroy_thunk(void* ctx) {
    auto* view = static_cast<View*>(ctx);
    // The host window is gone already: forget it first so that nothing below
    // (children tearing down, the destructor) talks to it again.
    view->m_host = nullptr;
    guarded("view destroy handler", [&] { view->on_destroy(); });
    // Views end with their window, like the class library's views.
    guarded("view destructor", [&] { delete view; });
}

} // namespace platform
