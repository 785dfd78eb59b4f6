// Window handles, registered window messages and the posted-message queue.
//
// A window is known to the rest of the plug-in only by its handle. Handles are
// never reused, so a message posted to a window that has since died finds no
// receiver and is dropped; it is never delivered to freed memory. Posting is
// safe from any thread; delivery happens on the UI thread only, when the active
// back-end drains the queue (the GTK main loop, or the headless pump in tests).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace platform {

using WindowHandle = std::uint64_t; ///< 0 is "no window"
using MessageId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

/// Returns the number for a message name: the same name always gives the same
/// number, in the range 0xC000..0xFFFF. Thread-safe.
MessageId register_window_message(std::string_view name);

/// Something that receives posted messages on the UI thread. Constructing one
/// gives it a fresh handle; destroying it retires the handle for good.
class MessageTarget {
  public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    WindowHandle handle() const { return m_handle; }

    /// Called on the UI thread for every message posted to this handle.
    /// Returns true when the message was handled.
    virtual bool on_message(MessageId message, WParam wparam, LParam lparam) = 0;

  private:
    WindowHandle m_handle;
};

/// Queues a message for the window; returns false when the handle is not (or no
/// longer) a live window, in which case nothing is queued. Thread-safe.
bool post_message(WindowHandle window, MessageId message, WParam wparam, LParam lparam);

/// Queues a message that carries an owned payload: the receiver's lParam points
/// at the payload during that one call (it must not keep the pointer), and the
/// payload is freed after delivery, or unused when the message is dropped
/// because its window died. Returns false, freeing the payload, when the handle
/// is not a live window now. Thread-safe.
bool post_owned_message(WindowHandle window, MessageId message, WParam wparam,
                        std::shared_ptr<void> payload);

/// True while the handle names a live message target. Thread-safe.
bool is_window(WindowHandle window);

/// Runs `task` on the UI thread, in order with posted messages, for the window
/// `target`: like a message, it is dropped unrun when that window has died by the
/// time it would run (the function object is then destroyed on the UI thread).
/// Returns false, queueing nothing, when `target` is not a live window now.
/// Thread-safe. This is how a worker's result comes back to the window it is for.
bool post_task(WindowHandle target, std::function<void()> task);

/// Runs `task` on the UI thread, in order with posted messages, whatever windows
/// live then. Only for work that belongs to no window: its owner waits for it
/// (`run_on_ui_thread`) or it captures everything it touches. Thread-safe.
void post_unbound_task(std::function<void()> task);

/// Delivers everything queued so far. UI thread only; called by back-ends.
/// Returns the number of messages and tasks delivered.
std::size_t drain_posted_messages();

/// How the queue wakes the UI thread when something is posted. The GTK back-end
/// installs one that schedules a drain on the main loop; without one, posts wait
/// for the next explicit drain or pump.
void set_queue_waker(std::function<void()> waker);

/// Headless pump: drains the queue on the calling thread (which acts as the UI
/// thread) until `done` returns true or the deadline passes. Returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline);

} // namespace platform
