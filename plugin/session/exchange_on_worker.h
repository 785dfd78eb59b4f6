// Running one service exchange off the UI thread while the UI keeps painting and
// handling input, and learning once, on the UI thread, that it ended.
#pragma once

#include "platform/messages.h"

#include <functional>

namespace session {

/// Runs `exchange` on a worker thread while this (UI) thread keeps handling its
/// events (painting, input, posted messages), until the worker tells it, once,
/// with a task bound to `owner`, that the exchange ended; what the exchange threw
/// is rethrown here. Answers true when the exchange ended.
///
/// Answers false, without waiting further, when `owner` died first (or a headless
/// loop ran past its deadline): the worker then finishes on its own and its end is
/// dropped. So everything `exchange` touches must be its own: copies, or shared
/// owners that are safe to use from a worker. When no thread can be made, the
/// exchange runs here and blocks this thread. UI thread only.
bool run_exchange_on_worker(platform::WindowHandle owner, std::function<void()> exchange);

} // namespace session
