#include "web_pages.h"

#include "ceremony.h"
#include "util.h"

namespace sim {
namespace {

const char* const kStyle =
    "body{font-family:sans-serif;margin:0;background:#f4f4f4;color:#222}"
    "header{background:#1e3a5f;color:#fff;padding:10px 20px;font-weight:bold}"
    "main{padding:16px 20px}"
    ".pages img,.pages input{display:block;margin:0 0 12px 0;border:1px solid #bbb;"
    "background:#fff}"
    ".pages form{margin:0}.pages input{cursor:crosshair}"
    ".hint{color:#555}"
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

/// The document's name, subject and pages. With `place_code`, each page is
/// an image input whose click is posted with that ceremony code.
std::string document_markup(const DocumentView& doc, const std::string& place_code = "") {
    const int count = static_cast<int>(doc.pages.size());
    std::string out =
        "<p id=\"document\">Document: <b id=\"document-name\">" + esc(doc.name) + "</b>";
    if (!doc.subject.empty())
        out += " &mdash; <span id=\"subject\">" + esc(doc.subject) + "</span>";
    out += "</p><p id=\"page-count\">" + std::to_string(count) + (count == 1 ? " page" : " pages") +
           "</p><div class=\"pages\">";
    for (int n = 1; n <= count; ++n) {
        const ShownPixels shown = shown_pixels(doc.pages[static_cast<std::size_t>(n - 1)]);
        std::string src = doc.image_path + "&n=" + std::to_string(n);
        if (!doc.image_version.empty())
            src += "&v=" + doc.image_version;
        const std::string id = "page-" + std::to_string(n);
        const std::string size = "\" width=\"" + std::to_string(shown.width) + "\" height=\"" +
                                 std::to_string(shown.height) + "\" src=\"" + esc(src) +
                                 "\" alt=\"Page " + std::to_string(n) + "\">";
        if (place_code.empty()) {
            out += "<img id=\"" + id + size;
            continue;
        }
        out += "<form id=\"place-" + std::to_string(n) + "\" method=\"post\" action=\"" +
               esc(kPlaceAddress) + "\"><input type=\"hidden\" name=\"s\" value=\"" +
               esc(place_code) + "\"><input type=\"hidden\" name=\"page\" value=\"" +
               std::to_string(n) + "\"><input type=\"image\" name=\"at\" id=\"" + id + size +
               "</form>";
    }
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
                         const std::string& signer, const std::string& reload_url,
                         const std::optional<MarkPlace>& mark) {
    // The buttons come first, as on DocuSign's own bar above the document.
    std::string body = "<p id=\"signer\">Signing as " + esc(signer) + "</p>";
    body += form_start("/Signing/act", code) + "<div class=\"actions\">";
    for (const auto& e : signing_exits())
        body += button(e);
    body += "</div></form><p><a id=\"reload\" href=\"" + esc(reload_url) +
            "\">Open this signing link again</a></p>";
    if (mark)
        body += "<p id=\"placement\">Your signature is placed on page " +
                std::to_string(mark->page) + ". Click elsewhere to move it.</p>";
    else
        body += "<p id=\"placement\" class=\"hint\">Click on a page where your signature goes. "
                "Without a click, Finish places it at the bottom right of the last page.</p>";
    body += document_markup(doc, code);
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

std::string recipient_page(const EnvelopeRow& envelope, const RecipientRow& recipient,
                           const std::string& status, const std::string& code,
                           const std::string& notice) {
    std::string body = "<p id=\"recipient\">" + esc(recipient.user_name) + " &lt;" +
                       esc(recipient.email) + "&gt;</p><p id=\"subject\">" + esc(envelope.subject) +
                       "</p><p id=\"document-name\">" + esc(envelope.document_name) +
                       "</p><p id=\"status\">" + esc(status) + "</p>";
    if (!notice.empty())
        body += "<p id=\"notice\">" + esc(notice) + "</p>";
    if (envelope.status == "Sent" && recipient.status == "Sent")
        body += "<form id=\"recipient-form\" method=\"post\" action=\"/Signing/recipient\">"
                "<input type=\"hidden\" name=\"r\" value=\"" +
                esc(code) +
                "\"><label for=\"reason\">Reason for declining</label> <input type=\"text\" "
                "id=\"reason\" name=\"reason\"><div class=\"actions\"><button "
                "type=\"submit\" id=\"sign\" name=\"action\" value=\"sign\">Sign</button>"
                "<button type=\"submit\" id=\"decline\" name=\"action\" "
                "value=\"decline\">Decline</button></div></form>";
    return document("Review the document", body);
}

} // namespace sim
