// The maker's usage-report server: a GET hands out a one-time key and token,
// a POST brings a report enciphered with that key.
#include "server_state.h"
#include "util.h"

namespace sim {

void add_report_routes(ServerState& s) {
    const char* path = "/desktop/reader/docusign.php";
    s.report_server.Get(path, [&s](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("do") != "first") {
            res.status = 400;
        } else {
            auto [key, token] = s.report_keys.issue(now_seconds());
            res.status = 200; // set here so the log line names it
            res.set_content(key + "\r\n" + token, "text/plain");
        }
        s.log->append("report", req.method, req.path, "", "", res.status, "", "",
                      {{"headers", header_json(req)}});
    });
    s.report_server.Post(path, [&s](const httplib::Request& req, httplib::Response& res) {
        std::optional<UsageReport> report;
        if (req.has_file("v"))
            report = read_report(s.report_keys, req.get_file_value("v").content, now_seconds());
        nlohmann::json headers = header_json(req);
        if (report) {
            s.store->add_usage_report(report->email, report->action, now_seconds(), headers);
            res.status = 200;
            res.set_content("OK", "text/plain");
        } else {
            res.status = 400;
            res.set_content("Bad report", "text/plain");
        }
        s.log->append("report", req.method, req.path, "", "", res.status, "", "",
                      {{"headers", headers}});
    });
}

} // namespace sim
