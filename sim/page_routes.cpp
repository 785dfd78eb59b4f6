// The pages a browser meets: the one-time URLs' pages and their forms on the
// HTTPS server, the return pages and the activation links on the return-page
// server. What each page does is WebService's.
#include "server_state.h"
#include "web_pages.h"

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
    // The member site's password-reset page, which the sign-up dialog links to.
    s.https->Get("/member/MemberForgotPassword.aspx",
                 [&s](const httplib::Request& req, httplib::Response& res) {
                     res.set_content(message_page("DocuSign", "Reset your DocuSign password."),
                                     "text/html; charset=utf-8");
                     s.log->append("service", req.method, req.path, "", "", res.status, "", "");
                 });
    s.https->Post("/Signing/act", action);
    s.https->Post(kPlaceAddress, [&web](const httplib::Request& req, httplib::Response& res) {
        web.place_mark(req, res);
    });
    s.https->Post("/Member/act", action);
    s.https->Get(R"(/Signing/Recipient\.aspx)",
                 [&web](const httplib::Request& req, httplib::Response& res) {
                     web.recipient_page(req, res);
                 });
    s.https->Post("/Signing/recipient",
                  [&web](const httplib::Request& req, httplib::Response& res) {
                      web.recipient_action(req, res);
                  });
    s.https->Get("/Document/page", [&web](const httplib::Request& req, httplib::Response& res) {
        web.document_page(req, res);
    });
    s.return_server.Get(
        R"(/DocuSign/(.*))",
        [&web](const httplib::Request& req, httplib::Response& res) { web.return_page(req, res); });
    // The public site's page on why to sign up, which the sign-up dialog links to.
    s.return_server.Get(
        "/using-docusign", [&s](const httplib::Request& req, httplib::Response& res) {
            res.set_content(message_page("DocuSign", "Why sign up for DocuSign?"),
                            "text/html; charset=utf-8");
            s.log->append("return", req.method, req.path, "", "", res.status, "", "");
        });
    s.return_server.Get("/activate", [&web](const httplib::Request& req, httplib::Response& res) {
        web.activation(req, res);
    });
}

} // namespace sim
