// Worker threads.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

/// Starts a detached worker thread (normal priority, default stack) running
/// `body`. An exception escaping `body` is caught at the thread's boundary and
/// logged with `name`; it never ends the process. False when no thread could be made.
/// A worker reaches the UI only by posting messages (messages.h).
bool start_worker_thread(std::function<void()> body, std::string name = "worker");

/// Like `start_worker_thread`, but the caller joins the returned thread.
std::thread start_joinable_thread(std::function<void()> body, std::string name = "worker");

} // namespace platform
