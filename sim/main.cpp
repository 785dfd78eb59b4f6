// quarvel-docusign-sim: the local service that plays DocuSign (and the
// maker's return-page and usage-report servers) on this machine.
#include "sim_options.h"
#include "sim_server.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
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

    bool exit_on_eof = options.exit_on_stdin_eof;
    try {
        sim::SimServer server(std::move(options));
        server.start();
        std::cout << "READY " << server.ready_json() << std::endl;

        std::thread([&server, stop_signals] {
            int sig = 0;
            sigwait(&stop_signals, &sig);
            server.stop();
        }).detach();
        if (exit_on_eof)
            std::thread([&server] {
                char buf[256];
                while (true) {
                    ssize_t n = ::read(0, buf, sizeof buf);
                    if (n == 0 || (n < 0 && errno != EINTR))
                        break;
                }
                server.stop();
            }).detach();
        server.wait();
    } catch (const std::exception& e) {
        std::cerr << "quarvel-docusign-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
