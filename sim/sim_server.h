// The local service's three servers on 127.0.0.1: the HTTPS SOAP service
// (with the /_sim/ control API for tests and the one-time URL pages), the
// HTTP return-page server and the HTTP usage-report server.
#pragma once

#include "sim_options.h"

#include <memory>
#include <string>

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

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace sim
