// The edge where plug-in code is called by code that cannot take an exception:
// host callbacks, toolkit signal handlers, libcurl callbacks, thread entry
// points, functions exported across the module boundary, posted tasks and
// messages. Every such edge runs its body through one of the two guards below:
// an exception stops there, is written to the plug-in's log naming what was
// running, and the caller gets the outcome agreed for a failure.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace platform {

/// Writes "<what> failed: <description>" for the exception being handled (or
/// "<what> failed" for one that is no std::exception) to the plug-in's log.
/// Call only inside a catch block. Never throws.
void log_failure(std::string_view what) noexcept;

/// Runs `body()`; an exception from it ends here and is logged with `what`.
template <typename Body> void guarded(std::string_view what, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        log_failure(what);
    }
}

/// Runs `body()` and returns its result; when it throws, the exception is
/// logged with `what` and `on_failure` is returned instead.
template <typename Result, typename Body>
Result guarded_or(std::string_view what, Result on_failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        log_failure(what);
    }
    return on_failure;
}

} // namespace platform
