#include "platform/messages.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

namespace platform {
namespace {

struct PostedMessage {
    WindowHandle window;
    MessageId message;
    WParam wparam;
    LParam lparam;
    std::shared_ptr<void> payload; ///< owned by the message; lparam points at it when set
};
struct BoundTask {
    WindowHandle window; ///< 0: bound to no window
    std::function<void()> run;
};
using QueueEntry = std::variant<PostedMessage, BoundTask>;

// All process-wide state lives in one lazily made object: no static constructors
// run when the module is loaded into the host's process.
struct WindowSystem {
    std::mutex names_mutex;
    std::map<std::string, MessageId, std::less<>> names;
    MessageId next_message = 0xC000;

    std::mutex windows_mutex;
    std::unordered_map<WindowHandle, MessageTarget*> windows;
    WindowHandle next_handle = 0x10;

    std::mutex queue_mutex;
    std::condition_variable queue_cv;
    std::deque<QueueEntry> queue;
    std::function<void()> waker;
};

WindowSystem& system() {
    static WindowSystem* instance = new WindowSystem; // lives as long as the process
    return *instance;
}

void enqueue(QueueEntry entry) {
    auto& sys = system();
    std::function<void()> waker;
    {
        std::lock_guard lock(sys.queue_mutex);
        sys.queue.push_back(std::move(entry));
        waker = sys.waker;
    }
    sys.queue_cv.notify_all();
    if (waker)
        waker();
}

} // namespace

MessageId register_window_message(std::string_view name) {
    auto& sys = system();
    std::lock_guard lock(sys.names_mutex);
    if (auto it = sys.names.find(name); it != sys.names.end())
        return it->second;
    MessageId id = sys.next_message++;
    sys.names.emplace(std::string(name), id);
    return id;
}

MessageTarget::MessageTarget() {
    auto& sys = system();
    std::lock_guard lock(sys.windows_mutex);
    m_handle = sys.next_handle++;
    sys.windows.emplace(m_handle, this);
}

MessageTarget::~MessageTarget() {
    auto& sys = system();
    std::lock_guard lock(sys.windows_mutex);
    sys.windows.erase(m_handle);
}

bool is_window(WindowHandle window) {
    auto& sys = system();
    std::lock_guard lock(sys.windows_mutex);
    return sys.windows.count(window) != 0;
}

bool post_message(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
    if (!is_window(window))
        return false;
    enqueue(PostedMessage{window, message, wparam, lparam, nullptr});
    return true;
}

bool post_owned_message(WindowHandle window, MessageId message, WParam wparam,
                        std::shared_ptr<void> payload) {
    if (!is_window(window))
        return false;
    const auto lparam = reinterpret_cast<LParam>(payload.get());
    enqueue(PostedMessage{window, message, wparam, lparam, std::move(payload)});
    return true;
}

bool post_task(WindowHandle target, std::function<void()> task) {
    if (!is_window(target))
        return false;
    enqueue(BoundTask{target, std::move(task)});
    return true;
}

void post_unbound_task(std::function<void()> task) {
    enqueue(BoundTask{0, std::move(task)});
}

void set_queue_waker(std::function<void()> waker) {
    auto& sys = system();
    std::lock_guard lock(sys.queue_mutex);
    sys.waker = std::move(waker);
}

std::size_t drain_posted_messages() {
    auto& sys = system();
    std::deque<QueueEntry> batch;
    {
        std::lock_guard lock(sys.queue_mutex);
        batch.swap(sys.queue);
    }
    std::size_t delivered = 0;
    for (auto& entry : batch) {
        if (auto* task = std::get_if<BoundTask>(&entry)) {
            // Like a message, a bound task is for a window that may have died since.
            if (task->window == 0 || is_window(task->window)) {
                task->run();
                ++delivered;
            }
            continue;
        }
        const auto& msg = std::get<PostedMessage>(entry);
        // Look the receiver up at delivery time: it may have died since the post.
        MessageTarget* target = nullptr;
        {
            std::lock_guard lock(sys.windows_mutex);
            if (auto it = sys.windows.find(msg.window); it != sys.windows.end())
                target = it->second;
        }
        if (target) {
            target->on_message(msg.message, msg.wparam, msg.lparam);
            ++delivered;
        }
    }
    return delivered;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto& sys = system();
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        drain_posted_messages();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return done();
        // Wake on a post, or every few milliseconds so that conditions changed by
        // other threads without a post are seen too.
        std::unique_lock lock(sys.queue_mutex);
        sys.queue_cv.wait_for(lock, std::chrono::milliseconds(5),
                              [&] { return !sys.queue.empty(); });
    }
}

} // namespace platform
