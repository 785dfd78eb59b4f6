#include "platform/log.h"

#include <cstdio>
#include <string>

namespace platform {

void log_line(std::string_view text) {
    std::string line = "quarvel-docusign: ";
    line.reserve(line.size() + text.size() + 1);
    for (char c : text)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace platform
