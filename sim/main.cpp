// quarvel-docusign-sim: the local service that plays DocuSign (and the
// maker's return-page and usage-report servers) on this machine.
#include "signature_mark.h"
#include "sim_options.h"
#include "sim_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    sim::SimOptions options;
    try {
        options = sim::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const sim::OptionsError& e) {
        std::cerr << "quarvel-docusign-sim: " << e.what() << "\n" << sim::usage_text();
        return 2;
    }
    // A client that goes away mid-answer must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGTERM and SIGINT are taken by one waiting thread, not a handler, so
    // stopping runs as ordinary code. Blocked before any thread starts, so
    // every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Whatever the service writes is its user's alone.
    ::umask(077);

    const bool exit_on_eof = options.exit_on_stdin_eof;
    try {
        sim::SimServer server(std::move(options));
        server.start();
        std::cout << "READY " << server.ready_json() << std::endl;

        // Closed stdin asks for the same stop as SIGTERM. The reader touches
        // nothing of the server: it only raises the signal that main waits for,
        // so it may outlive the server harmlessly until the process ends.
        if (exit_on_eof)
            std::thread([] {
                char buf[256];
                while (true) {
                    ssize_t n = ::read(0, buf, sizeof buf);
                    if (n == 0 || (n < 0 && errno != EINTR))
                        break;
                }
                ::kill(::getpid(), SIGTERM);
            }).detach();
        // Stopping and the servers' end are waited for on this thread alone,
        // so the server is destroyed only after everything that uses it ended.
        int sig = 0;
        while (sigwait(&stop_signals, &sig) != 0) {
        }
        server.stop();
        server.wait();
    } catch (const std::exception& e) {
        std::cerr << "quarvel-docusign-sim: " << e.what() << "\n";
        return 1;
    }
    // The server and its threads are gone: nothing draws any more.
    sim::release_font_caches();
    return 0;
}
