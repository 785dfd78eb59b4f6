#include "platform/log.h"

#include <cstdio>
#include <string>

namespace platform {

void log_line(std::string_view text) {
    std::string line(kLogPrefix);
    line.reserve(line.size() + text.size() + 1);
    for (char c : text)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void log_error(std::string_view what, std::string_view reason) {
    std::string text(what);
    text.append(": ").append(reason);
    log_line(text);
}

} // namespace platform
