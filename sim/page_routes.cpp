// The pages a browser meets: the one-time URLs' pages and their forms on the
// HTTPS server, the return pages and the activation links on the return-page
// server. What each page does is WebService's.
#include "server_state.h"

namespace sim {

void add_page_routes(ServerState& s) {
    WebService& web = *s.web;
    auto token_page = [&web](const httplib::Request& req, httplib::Response& res) {
        web.token_page(req, res);
    };
    auto action = [&web](const httplib::Request& req, httplib::Response& res) {
        web.ceremony_action(req, res);
    };
    s.https->Get(R"(/Signing/StartInSession\.aspx)", token_page);
    s.https->Get(R"(/Member/StartInSession\.aspx)", token_page);
    s.https->Post("/Signing/act", action);
    s.https->Post("/Member/act", action);
    s.https->Get("/Document/page", [&web](const httplib::Request& req, httplib::Response& res) {
        web.document_page(req, res);
    });
    s.return_server.Get(R"(/DocuSign/(.*))",
                        [&web](const httplib::Request& req, httplib::Response& res) {
                            web.return_page(req, res);
                        });
    s.return_server.Get("/activate", [&web](const httplib::Request& req, httplib::Response& res) {
        web.activation(req, res);
    });
}

} // namespace sim
