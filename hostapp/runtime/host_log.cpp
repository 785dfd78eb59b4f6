/*
 * Builds each line in a local string, prefix first, so threads share no state here but the atomic
 * pointer to the prefix.
 */
#include "runtime/host_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace qvhost {

namespace {

std::atomic<const char*> g_log_name{"quarvel-host"};

} // namespace

void set_log_name(const char* name) {
    // Keeps the pointer, not the text, so the string must outlive all logging.
    g_log_name.store(name);
}

void host_log(const char* format, ...) {
    std::string line = std::string(g_log_name.load()) + ": ";
    const std::size_t start_of_text = line.size();
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const std::size_t start = line.size();
        // The extra byte takes vsnprintf's closing zero and is cut off again below.
        line.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        line.resize(start + static_cast<std::size_t>(length));
    }
    va_end(again);
    // A text with line breaks in it (a box's message and its details) stays one line.
    for (std::size_t i = start_of_text; i < line.size(); ++i)
        if (line[i] == '\n' || line[i] == '\r')
            line[i] = ' ';
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace qvhost
