#include "web_pages.h"

#include "ceremony.h"
#include "util.h"

namespace sim {
namespace {

const char* const kStyle =
    "body{font-family:sans-serif;margin:0;background:#f4f4f4;color:#222}"
    "header{background:#1e3a5f;color:#fff;padding:10px 20px;font-weight:bold}"
    "main{padding:16px 20px}"
    ".pages img{display:block;margin:0 0 12px 0;border:1px solid #bbb;background:#fff}"
    ".actions button{margin:0 8px 8px 0;padding:6px 14px}"
    ".error{color:#a00000;font-weight:bold}"
    "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:4px 8px}"
    ".current{background:#fff4c0}";

std::string esc(std::string_view text) {
    return xml_escape(text);
}

std::string document(std::string_view title, std::string_view body) {
    std::string out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
    out += esc(title);
    out += "</title><style>";
    out += kStyle;
    out += "</style></head><body><header>DocuSign</header><main><h1 id=\"title\">";
    out += esc(title);
    out += "</h1>";
    out += body;
    out += "</main></body></html>";
    return out;
}

std::string document_markup(const DocumentView& doc) {
    std::string out =
        "<p id=\"document\">Document: <b id=\"document-name\">" + esc(doc.name) + "</b>";
    if (!doc.subject.empty())
        out += " &mdash; <span id=\"subject\">" + esc(doc.subject) + "</span>";
    out += "</p><p id=\"page-count\">" + std::to_string(doc.page_count) +
           (doc.page_count == 1 ? " page" : " pages") + "</p><div class=\"pages\">";
    for (int n = 1; n <= doc.page_count; ++n)
        out += "<img id=\"page-" + std::to_string(n) + "\" width=\"600\" src=\"" +
               esc(doc.image_path + "&n=" + std::to_string(n)) + "\" alt=\"Page " +
               std::to_string(n) + "\">";
    out += "</div>";
    return out;
}

std::string form_start(std::string_view action, const std::string& code) {
    return "<form id=\"ceremony\" method=\"post\" action=\"" + esc(action) +
           "\"><input type=\"hidden\" name=\"s\" value=\"" + esc(code) + "\">";
}

std::string button(const CeremonyExit& e) {
    return "<button type=\"submit\" id=\"" + esc(e.id) + "\" name=\"action\" value=\"" + esc(e.id) +
           "\">" + esc(e.label) + "</button>";
}

} // namespace

std::string message_page(std::string_view title, std::string_view text) {
    return document(title, "<p id=\"message\">" + esc(text) + "</p>");
}

std::string signing_page(const DocumentView& doc, const std::string& code,
                         const std::string& signer, const std::string& reload_url) {
    // The buttons come first, as on DocuSign's own bar above the document.
    std::string body = "<p id=\"signer\">Signing as " + esc(signer) + "</p>";
    body += form_start("/Signing/act", code) + "<div class=\"actions\">";
    for (const auto& e : signing_exits())
        body += button(e);
    body += "</div></form><p><a id=\"reload\" href=\"" + esc(reload_url) +
            "\">Open this signing link again</a></p>";
    body += document_markup(doc);
    return document("Please review and sign", body);
}

std::string viewing_page(const DocumentView& doc, const std::string& code) {
    std::string body = "<p id=\"mode\">This document is completed. You are viewing it.</p>";
    body += form_start("/Signing/act", code) + "<div class=\"actions\">" + button(viewing_exit()) +
            "</div></form>";
    body += document_markup(doc);
    return document("View the signed document", body);
}

std::string sender_console_page(const DocumentView& doc, const std::string& code,
                                const std::vector<ConsoleRow>& rows, const std::string& error) {
    std::string body = form_start("/Member/act", code);
    if (!error.empty())
        body += "<p class=\"error\" id=\"console-error\">" + esc(error) + "</p>";
    body += "<table id=\"recipients\"><tr><th>#</th><th>Name</th><th>E-mail</th></tr>";
    for (int i = 1; i <= kConsoleRows; ++i) {
        const ConsoleRow row = i <= static_cast<int>(rows.size()) ? rows[i - 1] : ConsoleRow{};
        const std::string n = std::to_string(i);
        body += "<tr><td>" + n + "</td><td><input type=\"text\" id=\"recipient-name-" + n +
                "\" name=\"recipient-name-" + n + "\" value=\"" + esc(row.name) +
                "\"></td><td><input type=\"email\" id=\"recipient-email-" + n +
                "\" name=\"recipient-email-" + n + "\" value=\"" + esc(row.email) + "\"></td></tr>";
    }
    body += "</table><div class=\"actions\">";
    for (const auto& e : console_exits())
        body += button(e);
    body += "</div></form>";
    body += document_markup(doc);
    return document("Add recipients and send", body);
}

std::string member_console_page(const Member& member, const std::vector<EnvelopeRow>& drafts,
                                const std::string& current) {
    std::string body = "<p id=\"member\">" + esc(member.user_name) + " (" + esc(member.email) +
                       ")</p><h2>Drafts</h2>";
    if (drafts.empty()) {
        body += "<p id=\"no-drafts\">There are no drafts.</p>";
    } else {
        body += "<table id=\"drafts\"><tr><th>Subject</th><th>Document</th><th>Created</th>"
                "<th>Envelope</th></tr>";
        for (const auto& e : drafts)
            body += "<tr id=\"draft-" + esc(e.id) + "\"" +
                    (e.id == current ? " class=\"current\"" : "") + "><td>" + esc(e.subject) +
                    "</td><td>" + esc(e.document_name) + "</td><td>" + esc(iso_time(e.created)) +
                    "</td><td>" + esc(e.id) + "</td></tr>";
        body += "</table>";
    }
    return document("Your DocuSign documents", body);
}

std::string return_page(const ReturnPage& page) {
    return message_page(page.title, page.text);
}

} // namespace sim
