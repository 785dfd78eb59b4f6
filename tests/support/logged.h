// What a piece of code wrote to stderr (the plug-in's log) while it ran.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qv_test {

/// Runs `body` with stderr sent to a temporary file and answers what was written.
template <typename Body> std::string logged_by(Body&& body) {
    char path[] = "/tmp/qv-logged-XXXXXX";
    const int fd = ::mkstemp(path);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path);
    return text.str();
}

} // namespace qv_test
