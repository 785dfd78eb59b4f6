#include "platform/boundary.h"

#include "platform/log.h"

#include <string>

namespace platform {

void log_failure(std::string_view what) noexcept {
    try {
        std::string line(what);
        line += " failed";
        try {
            throw;
        } catch (const std::exception& e) {
            line.append(": ").append(e.what());
        } catch (...) {
        }
        log_line(line);
    } catch (...) {
        // No memory for the line: the failure goes unlogged, never further.
    }
}

} // namespace platform
