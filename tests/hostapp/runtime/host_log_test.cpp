// The host's log line: the program's name, the filled-in text on one line.
#include "runtime/host_log.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// What host_log wrote to stderr while `log` ran.
template <typename F> std::string logged(F&& log) {
    int pipe_ends[2];
    EXPECT_EQ(::pipe(pipe_ends), 0);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipe_ends[1], STDERR_FILENO);
    log();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(pipe_ends[1]);
    std::string out;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    return out;
}

TEST(HostLog, OneLineAfterTheProgramsName) {
    struct Case {
        const char* program; // null: the default name
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "plug-in refused: no name", "quarvel-host: plug-in refused: no name\n"},
        {"quarvel-host-headless", "no plug-in at /x", "quarvel-host-headless: no plug-in at /x\n"},
        // An open failure's text parts its sentence from its details with a blank line.
        {nullptr, "x.pdf could not be opened.\n\nIt is no PDF.",
         "quarvel-host: x.pdf could not be opened.  It is no PDF.\n"},
        {nullptr, "", "quarvel-host: \n"},
        {nullptr, std::string(5000, 'a'), "quarvel-host: " + std::string(5000, 'a') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 60));
        const std::string out = logged([&] {
            qvhost::set_log_name(c.program ? c.program : "quarvel-host");
            qvhost::host_log("%s", c.line.c_str());
        });
        EXPECT_EQ(out, c.expected);
    }
    qvhost::set_log_name("quarvel-host");
}

TEST(HostLog, FillsInItsArguments) {
    const std::string out = logged(
        [] { qvhost::host_log("the plug-in asked for (%d, %d), which this host lacks", 20, 205); });
    EXPECT_EQ(out, "quarvel-host: the plug-in asked for (20, 205), which this host lacks\n");
}

} // namespace
