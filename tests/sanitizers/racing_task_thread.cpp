// Our own code on a thread of GLib's task pool, the pool poppler-glib checks
// signatures on, writing one counter that the main thread writes too, with
// nothing ordering them. ThreadSanitizer, with the tree's suppressions, must
// report it: the lines for GLib and poppler-glib leave the libraries' own calls
// unwatched, never our code on the threads they start.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gio/gio.h>
#include <thread>

namespace {

int g_touches = 0; // written by both threads, unguarded on purpose

// Relaxed: the meeting point orders nothing, so the two writes stay unordered.
std::atomic<int> g_entered{0};

__attribute__((noinline)) void count_touch() {
    g_entered.fetch_add(1, std::memory_order_relaxed);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_entered.load(std::memory_order_relaxed) < 2 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    ++g_touches;
}

void on_task_thread(GTask* task, gpointer, gpointer, GCancellable*) {
    count_touch();
    g_task_return_boolean(task, TRUE);
}

} // namespace

int main() {
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_run_in_thread(task, &on_task_thread);
    count_touch();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_task_get_completed(task) && std::chrono::steady_clock::now() < give_up)
        g_main_context_iteration(nullptr, FALSE);
    const bool completed = g_task_get_completed(task);
    g_object_unref(task);
    if (!completed) {
        std::fprintf(stderr, "the task never ended\n");
        return 2;
    }
    return 0;
}
