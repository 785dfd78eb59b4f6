// The local service's three servers on 127.0.0.1: the HTTPS SOAP service
// (with the /_sim/ control API for tests and the one-time URL pages), the
// HTTP return-page server and the HTTP usage-report server.
#pragma once

#include "sim_options.h"

#include <memory>
#include <string>
#include <string_view>

namespace sim {

class SimServer {
  public:
    /// Prepares the data folder, TLS material and database. Throws
    /// std::runtime_error when any of them cannot be made.
    explicit SimServer(SimOptions options);
    ~SimServer();

    /// Binds the three ports (0 = a free one) and starts serving. Throws
    /// std::runtime_error when a port cannot be bound.
    void start();
    /// The READY line's JSON: ports, CA file, data folder.
    std::string ready_json() const;
    /// Blocks until stop() has been called and all servers have ended.
    void wait();
    /// Stops every server; safe from any thread, more than once.
    void stop();

    /// One of the three servers.
    enum class Server { https, return_pages, usage_reports };
    /// Handles `request`, the bytes a client sent on a connection from
    /// 127.0.0.1, as `server` handles one request, without a socket, and
    /// returns the bytes of the answer (the connection is then closed). The
    /// routes are those that start() serves; before start() the pages name
    /// ports 0. For tests and the fuzz target: the request handling alone.
    std::string answer(Server server, std::string_view request);

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace sim
