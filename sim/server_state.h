// What the local service's routes share: its settings, state, log, armed
// faults and the three servers. Each group of routes lives in its own file
// (SOAP endpoints, the control API, the browser's pages, usage reports) and
// adds itself to the servers through one function declared here.
#pragma once

#include "envelope_documents.h"
#include "fault_plan.h"
#include "request_log.h"
#include "sim_options.h"
#include "soap_service.h"
#include "store.h"
#include "tls_material.h"
#include "usage_reports.h"
#include "web_service.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace sim {

struct ServerState {
    SimOptions options;
    TlsFiles tls;
    TlsFiles served_tls;
    std::unique_ptr<Store> store;
    std::unique_ptr<EnvelopeDocuments> documents;
    std::unique_ptr<RequestLog> log;
    std::unique_ptr<SoapService> soap;
    std::unique_ptr<WebService> web;
    FaultPlan faults;
    UsageReportKeys report_keys;
    std::unique_ptr<httplib::SSLServer> https;
    httplib::Server return_server;
    httplib::Server report_server;
    /// The control API's secret and the owner-only file that holds it.
    std::string control_secret;
    std::string control_secret_file;

    /// The bandwidth limit of request bodies (bytes per second, 0: none),
    /// from the options and changed through the control API.
    std::atomic<std::int64_t> request_bytes_per_second{0};

    std::atomic<bool> stopping{false};
    std::mutex stop_mutex;
    std::condition_variable stop_cv;

    /// Waits `ms` milliseconds or until the service stops; false when stopping.
    bool pause(int ms);
};

/// The SOAP endpoints on the HTTPS server, with the armed faults and the
/// refusal of requests larger than the document limit allows.
void add_soap_routes(ServerState& s);
/// The `/_sim/` control API on the HTTPS server (loopback, secret needed).
void add_control_routes(ServerState& s);
/// The one-time URL pages on the HTTPS server, the return pages and the
/// activation links on the return-page server.
void add_page_routes(ServerState& s);
/// The usage-report server's key hand-out and report intake.
void add_report_routes(ServerState& s);

/// Whether the request came from this machine.
bool from_loopback(const httplib::Request& req);
/// The request's headers for the log, credentials redacted.
nlohmann::json header_json(const httplib::Request& req);

} // namespace sim
