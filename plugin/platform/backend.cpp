#include "platform/backend.h"

#include "platform/boundary.h"
#include "platform/log.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

// The back-ends live in their own libraries; the core only knows their factories.
// Weak references keep a program that links just one of them (the unit tests link
// only the headless one) free of unresolved symbols.
extern "C" {
__attribute__((weak)) platform::Backend* qv_platform_make_gtk_backend();
__attribute__((weak)) platform::Backend* qv_platform_make_headless_backend();
}

namespace platform {
namespace {

struct BackendState {
    std::unique_ptr<Backend> backend;
    std::thread::id ui_thread;
    bool installed = false;
};

BackendState& state() {
    static BackendState* instance = new BackendState; // lives as long as the process
    return *instance;
}

} // namespace

void install_backend(std::unique_ptr<Backend> backend) {
    auto& st = state();
    st.backend = std::move(backend);
    st.ui_thread = std::this_thread::get_id();
    st.installed = st.backend != nullptr;
}

Backend& backend() {
    auto& st = state();
    if (!st.installed) {
        if (qv_platform_make_headless_backend) {
            install_backend(std::unique_ptr<Backend>(qv_platform_make_headless_backend()));
        } else {
            log_line("no window-system back-end chosen");
            std::abort();
        }
    }
    return *st.backend;
}

Toolkit select_toolkit(Toolkit toolkit) {
    switch (toolkit) {
    case Toolkit::gtk:
        if (qv_platform_make_gtk_backend) {
            install_backend(std::unique_ptr<Backend>(qv_platform_make_gtk_backend()));
            return Toolkit::gtk;
        }
        break;
    case Toolkit::headless:
        break;
    }
    if (qv_platform_make_headless_backend) {
        install_backend(std::unique_ptr<Backend>(qv_platform_make_headless_backend()));
        return Toolkit::headless;
    }
    log_line("the requested back-end is not linked in");
    std::abort();
}

bool is_ui_thread() {
    auto& st = state();
    if (!st.installed)
        backend(); // the first user of the platform becomes its UI thread
    return std::this_thread::get_id() == st.ui_thread;
}

bool is_installed_ui_thread() {
    auto& st = state();
    return st.installed && std::this_thread::get_id() == st.ui_thread;
}

bool run_on_ui_thread(std::function<void()> fn, std::chrono::milliseconds deadline) {
    if (is_ui_thread()) {
        fn();
        return true;
    }
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto waiter = std::make_shared<Waiter>();
    post_unbound_task([waiter, fn = std::move(fn)] {
        // The caller only learns that the function ran; its failure stays here.
        guarded("task run on the UI thread", fn);
        std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->cv.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    return waiter->cv.wait_for(lock, deadline, [&] { return waiter->done; });
}

} // namespace platform
