/*
 * Serves the browser side of the service: one-time links, the forms behind them, page images,
 * return pages and activation links. A link's token is consumed once in token_page, which opens a
 * ceremony in the store; from then on form posts, clicks and image requests carry the ceremony's
 * code in `s`, and each handler looks the ceremony up afresh. A button press checks everything
 * first, then ends the ceremony, applies its effect and redirects the browser to the client.
 * Lasting state is in the store and the document store, so the class itself holds only references
 * and the address, which has to be set before a signing page is shown.
 */
#include "web_service.h"

#include "ceremony.h"
#include "pdf_pages.h"
#include "return_pages.h"
#include "util.h"
#include "web_pages.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <httplib.h>

namespace sim {
namespace {

const char* const kHtml = "text/html; charset=utf-8";

// The no-store header makes the browser ask again when the user goes back or reloads, so a page of
// an ended session is not shown from the cache as if it were still open.
void answer_page(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(html, kHtml);
}

// Text made only of white space becomes empty: the first erase removes everything, and in the
// second npos + 1 wraps to 0, which is a valid position even in an empty string.
std::string trimmed(std::string s) {
    const char* space = " \t\r\n";
    s.erase(0, s.find_first_not_of(space));
    s.erase(s.find_last_not_of(space) + 1);
    return s;
}

/// The recipient a recipient token was issued for.
const RecipientRow* recipient_of(const EnvelopeRow& e, const TokenRow& t) {
    // Both the e-mail address and the name have to match, so two people sharing a mailbox stay
    // apart. If two rows agree in both, the first one is taken. The returned pointer leads into
    // `e.recipients`, so `e` must outlive it and its list must not change meanwhile.
    for (const auto& r : e.recipients)
        if (iequals(r.email, t.email) && r.user_name == t.user_name)
            return &r;
    return nullptr;
}

// A completed envelope counts as done for whoever asks, even with a null `r`; otherwise the
// recipient's own status decides, so an early signer is done while others still have to sign.
bool signer_done(const EnvelopeRow& e, const RecipientRow* r) {
    return e.status == "Completed" || (r && r->status == "Completed");
}

/// The console's rows as posted; `error` says what is wrong with them.
std::vector<ConsoleRow> posted_rows(const httplib::Request& req, std::string& error) {
    std::vector<ConsoleRow> rows;
    // Form fields are numbered from 1. Rows with both fields blank are dropped, so the result can
    // be shorter than the form and gaps close up.
    for (int i = 1; i <= kConsoleRows; ++i) {
        const std::string n = std::to_string(i);
        ConsoleRow row{trimmed(req.get_param_value(("recipient-name-" + n).c_str())),
                       trimmed(req.get_param_value(("recipient-email-" + n).c_str()))};
        if (row.name.empty() && row.email.empty())
            continue;
        // Only the first problem is reported, but the rows after it are still collected, because
        // the form is shown again with everything the sender typed. The address check is a rough
        // one: "a@b" passes, while "@b", "a@" and "a b@c" do not.
        if (error.empty()) {
            const auto at = row.email.find('@');
            if (row.name.empty() || row.email.empty())
                error = "Each recipient needs a name and an e-mail address.";
            else if (at == std::string::npos || at == 0 || at + 1 == row.email.size() ||
                     row.email.find_first_of(" \t<>\"") != std::string::npos)
                error = "\"" + row.email + "\" is not an e-mail address.";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Ids and routing orders both count up from 1 in row order, so recipients act one after another.
// If the sender fills form rows 1 and 3, the blank row is already gone and they get 1 and 2.
std::vector<RecipientRow> recipient_rows(const std::vector<ConsoleRow>& rows) {
    std::vector<RecipientRow> out;
    int id = 0;
    for (const auto& r : rows) {
        RecipientRow row;
        row.id = ++id;
        row.user_name = r.name;
        row.email = r.email;
        row.routing_order = id;
        out.push_back(std::move(row));
    }
    return out;
}

// Gives an empty string when the token request sent no URL object, lacks this name or has
// something other than a string there. Without the is_string test, get would throw on such a
// value; callers test the result with is_web_url.
std::string client_url(const TokenRow& t, std::string_view name) {
    if (!t.urls.is_object())
        return "";
    auto it = t.urls.find(std::string(name));
    return it != t.urls.end() && it->is_string() ? it->get<std::string>() : "";
}

// Keeps a missing parameter apart from an empty one in the log: no `event` gives null, `event=`
// gives "".
nlohmann::json param_or_null(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? nlohmann::json(req.get_param_value(name)) : nlohmann::json();
}

} // namespace

// The four objects are held by reference, not owned, and must outlive the service.
WebService::WebService(Store& store, RequestLog& log, EnvelopeDocuments& documents,
                       FaultPlan& faults)
    : m_store(store), m_log(log), m_documents(documents), m_faults(faults) {}

// Falls back to the original when no completed file can be had, so a viewing page opened during
// processing still has a document to show. The result can still be empty, and callers have to
// handle that.
std::optional<std::string> WebService::shown_file(const CeremonyRow& c,
                                                  const EnvelopeRow& envelope) {
    // The viewing page shows the completed document once it has been made
    // and processed; every other page the original.
    if (c.mode == CeremonyMode::viewing && envelope.status == "Completed" &&
        !still_processing(envelope, now_milliseconds()))
        if (auto completed = m_documents.completed(envelope.id, CompletedKind::combined))
            return completed;
    return m_documents.original(envelope.id);
}

// Ends without a slash; callers append a path that starts with one.
std::string WebService::https_base() const {
    return "https://" + m_address.host_name + ":" + std::to_string(m_address.https_port);
}

// Draws from the `c` it is given and does not read the ceremony again, so a caller that has just
// changed it in the store must update its own copy first. A null `rows` offers the sender as
// recipient, whereas an empty list shows no prefilled row.
void WebService::show_ceremony(const CeremonyRow& c, httplib::Response& res,
                               const std::string& error, const std::vector<ConsoleRow>* rows) {
    auto envelope = m_store.find_envelope(c.token.envelope_id);
    if (!envelope) {
        answer_page(res, 404, message_page("Unknown envelope", "This envelope does not exist."));
        return;
    }
    DocumentView doc;
    doc.name = envelope->document_name;
    doc.subject = envelope->subject;
    // A missing or unreadable file leaves `pages` empty instead of failing, so the page and its
    // buttons still appear.
    if (auto file = shown_file(c, *envelope))
        doc.pages = pdf_page_sizes(*file).value_or(std::vector<PageSize>{});
    doc.image_path = "/Document/page?s=" + c.code;
    // The version is built from the page and the position in hundredths: a mark on page 2 at x
    // 100.5, y 200.25 gives "2-10050-20025". Without a mark it stays empty.
    if (c.mark)
        doc.image_version = std::to_string(c.mark->page) + "-" +
                            std::to_string(static_cast<long>(c.mark->x * 100)) + "-" +
                            std::to_string(static_cast<long>(c.mark->y * 100));
    switch (c.mode) {
    case CeremonyMode::signing:
        answer_page(res, 200,
                    signing_page(doc, c.code, c.token.user_name + " <" + c.token.email + ">",
                                 https_base() + "/Signing/StartInSession.aspx?t=" + c.token.token,
                                 c.mark));
        return;
    case CeremonyMode::viewing:
        answer_page(res, 200, viewing_page(doc, c.code));
        return;
    case CeremonyMode::sender_console: {
        std::vector<ConsoleRow> shown;
        // Rows are passed in after a refused post, so the sender corrects the entries instead of
        // typing them again.
        if (rows) {
            shown = *rows;
        } else if (auto sender = m_store.find_member_by_id(c.token.member_id)) {
            // The sender is offered as the first recipient, as DocuSign's
            // console offers the sender's own address book entry.
            shown.push_back({sender->user_name, sender->email});
        }
        answer_page(res, 200, sender_console_page(doc, c.code, shown, error));
        return;
    }
    // token_page answers the member console itself and opens no ceremony for it, so there is no
    // form to draw here.
    case CeremonyMode::member_console:
        answer_page(res, 404, message_page("Unknown session", "This session has no form."));
        return;
    }
}

void WebService::token_page(const httplib::Request& req, httplib::Response& res) {
    const std::string token = req.get_param_value("t");
    TokenRow row;
    // `row` is read below for used and expired tokens too, not just for accepted ones. The
    // envelope is checked only after this call, so a link can be accepted here and still end in a
    // 410 page.
    const TokenUse use = m_store.consume_token(token, now_seconds(), row);
    std::string mode;
    switch (use) {
    case TokenUse::accepted:
        switch (row.kind) {
        case TokenKind::recipient: {
            auto e = m_store.find_envelope(row.envelope_id);
            const RecipientRow* r = e ? recipient_of(*e, row) : nullptr;
            // An envelope that is no longer "Sent" still opens for a signer who has finished. With
            // the envelope "Voided", a recipient who is "Completed" gets the viewing page and one
            // who is still "Sent" gets 410.
            if (!e || !r || (e->status != "Sent" && !signer_done(*e, r))) {
                answer_page(res, 410,
                            message_page("Signing closed", "This envelope cannot be signed now."));
                break;
            }
            // A signer who has finished sees the completed document.
            const CeremonyMode m =
                signer_done(*e, r) ? CeremonyMode::viewing : CeremonyMode::signing;
            mode = ceremony_mode_name(m);
            // Only the signing page counts as delivery; a finished signer coming back to view
            // changes nothing. `r` points into `*e`, which therefore has to stay in scope here.
            if (m == CeremonyMode::signing)
                m_store.mark_delivered(e->id, r->id, now_seconds());
            show_ceremony({m_store.open_ceremony(row.token, m), m, false, row}, res, "", nullptr);
            break;
        }
        case TokenKind::sender: {
            auto e = m_store.find_envelope(row.envelope_id);
            // The console can change recipients and send, so it opens only while the envelope is a
            // draft, which is status "Created".
            if (!e || e->status != "Created") {
                answer_page(res, 410,
                            message_page("Console closed", "This envelope is no longer a draft."));
                break;
            }
            mode = ceremony_mode_name(CeremonyMode::sender_console);
            show_ceremony({m_store.open_ceremony(row.token, CeremonyMode::sender_console),
                           CeremonyMode::sender_console, false, row},
                          res, "", nullptr);
            break;
        }
        case TokenKind::console: {
            auto member = m_store.find_member_by_id(row.member_id);
            if (!member) {
                answer_page(res, 404, message_page("Unknown member", "This member is not known."));
                break;
            }
            mode = ceremony_mode_name(CeremonyMode::member_console);
            // The envelope id of the token only picks which draft is marked as current; the list
            // holds the drafts of the member.
            answer_page(
                res, 200,
                member_console_page(*member, m_store.drafts_of(member->id), row.envelope_id));
            break;
        }
        }
        break;
    case TokenUse::already_used:
    case TokenUse::expired: {
        // A spent or stale signing URL goes to the client's TTL-expired page.
        const CeremonyExit& exit = expired_link_exit();
        // Only recipient tokens look for a client page. Other kinds, and recipients whose request
        // named no usable URL, get the plain 410 page.
        std::string url = row.kind == TokenKind::recipient ? client_url(row, exit.client_url) : "";
        if (is_web_url(url)) {
            res.set_redirect(url_for_location(with_query_param(url, "event", exit.event)), 302);
        } else {
            answer_page(res, 410,
                        message_page("Link expired", "This link has expired or was already used."));
        }
        break;
    }
    case TokenUse::unknown:
        answer_page(res, 404, message_page("Unknown link", "This link is not known."));
        break;
    }
    // Written after the switch because it records the final status. `mode` stays empty when no
    // page was opened, so "accepted" with an empty mode means the token was good but its envelope
    // or member was not available.
    m_log.append(
        "service", req.method, req.path, "", "", res.status, "", "",
        {{"token_use", use == TokenUse::accepted ? "accepted" : "refused"}, {"mode", mode}});
}

// The parameters are added before url_for_location prepares the whole address for the header. The
// envelope id goes along only for exits that ask for it.
void WebService::leave(const CeremonyRow& c, const CeremonyExit& exit, httplib::Response& res) {
    std::string url = client_url(c.token, exit.client_url);
    if (!is_web_url(url)) {
        // The token request named no page for this end: DocuSign's own.
        answer_page(
            res, 200,
            message_page("Session ended", "This session ended (" + std::string(exit.event) + ")."));
        return;
    }
    url = with_query_param(std::move(url), "event", exit.event);
    if (exit.names_envelope)
        url = with_query_param(std::move(url), "envelopeId", c.token.envelope_id);
    res.set_redirect(url_for_location(url), 302);
}

void WebService::ceremony_action(const httplib::Request& req, httplib::Response& res) {
    const std::string code = req.get_param_value("s");
    const std::string action = req.get_param_value("action");
    std::string event;
    nlohmann::json extra = nlohmann::json::object(); // what Finish adds to the log
    // Captures by reference and reads the status, event and extra fields when called, so each path
    // has to set its answer before calling it.
    auto logged = [&] {
        nlohmann::json fields = {{"action", action}, {"event", event}};
        fields.update(extra);
        m_log.append("service", req.method, req.path, "", "", res.status, "", "", fields);
    };
    auto c = m_store.find_ceremony(code);
    const bool console_path = req.path.starts_with("/Member/");
    const bool console_mode = c && c->mode == CeremonyMode::sender_console;
    // The path has to fit the kind of ceremony: a signing code posted under /Member/, or a console
    // code posted elsewhere, is answered just like an unknown code.
    if (!c || c->mode == CeremonyMode::member_console || console_path != console_mode) {
        answer_page(res, 404, message_page("Unknown session", "This session is not known."));
        return logged();
    }
    if (c->ended) {
        answer_page(res, 410, message_page("Session ended", "This session has already ended."));
        return logged();
    }
    // The mode decides which buttons exist, so a viewing page cannot post "finish". Viewing has a
    // single exit, wrapped in a span of one so that the same search serves all modes.
    std::span<const CeremonyExit> exits = c->mode == CeremonyMode::signing ? signing_exits()
                                          : c->mode == CeremonyMode::viewing
                                              ? std::span<const CeremonyExit>(&viewing_exit(), 1)
                                              : console_exits();
    const CeremonyExit* exit = find_exit(exits, action);
    if (!exit) {
        answer_page(res, 400, message_page("Unknown action", "This page has no such button."));
        return logged();
    }
    std::vector<ConsoleRow> rows;
    // Other console exits discard what was typed. Saving with no rows is allowed and clears the
    // draft's recipients; sending needs at least one.
    const bool keeps_rows = console_mode && (exit->event == "Send" || exit->event == "Save");
    if (keeps_rows) {
        std::string error;
        rows = posted_rows(req, error);
        if (error.empty() && rows.empty() && exit->event == "Send")
            error = "Add at least one recipient before you send.";
        // The ceremony is not ended on this path, so the corrected form can be posted again with
        // the same code.
        if (!error.empty()) {
            show_ceremony(*c, res, error, &rows);
            return logged();
        }
    }
    // An envelope voided (or declined by another signer) while its signing
    // page was open can no longer be signed or declined there.
    if (c->mode == CeremonyMode::signing && (exit->id == "finish" || exit->id == "decline")) {
        // Exits other than finish and decline skip this test, so the signer can still leave the
        // page of a closed envelope.
        auto e = m_store.find_envelope(c->token.envelope_id);
        if (!e || e->status != "Sent") {
            answer_page(res, 410,
                        message_page("Signing closed", "This envelope cannot be signed now."));
            return logged();
        }
    }
    // Ending first makes a second press (or a second tab) of the same form
    // find the session over, so its effect happens once.
    if (!m_store.end_ceremony(code)) {
        answer_page(res, 410, message_page("Session ended", "This session has already ended."));
        return logged();
    }
    // Set only once the press has taken effect, so a refused press is logged with its action but
    // an empty event.
    event = exit->event;
    const std::string& envelope_id = c->token.envelope_id;
    if (keeps_rows)
        m_store.replace_recipients(envelope_id, recipient_rows(rows));
    // Comes after the recipients are replaced, so the envelope is marked sent with the rows just
    // posted.
    if (exit->event == "Send")
        m_store.mark_sent(envelope_id, now_seconds());
    if (c->mode == CeremonyMode::signing && exit->id == "finish")
        finish_signing(*c, extra);
    if (c->mode == CeremonyMode::signing && exit->id == "decline")
        if (auto e = m_store.find_envelope(envelope_id))
            if (const RecipientRow* r = recipient_of(*e, c->token))
                m_store.decline_recipient(envelope_id, r->id, now_seconds());
    leave(*c, *exit, res);
    logged();
}

// Reads the envelope again so that sign_as judges by the current statuses whether this signer is
// the last.
void WebService::finish_signing(const CeremonyRow& c, nlohmann::json& logged) {
    auto e = m_store.find_envelope(c.token.envelope_id);
    const RecipientRow* r = e ? recipient_of(*e, c.token) : nullptr;
    if (r)
        sign_as(*e, *r, c.mark, logged);
}

bool WebService::sign_as(const EnvelopeRow& e, const RecipientRow& r,
                         const std::optional<MarkPlace>& mark, nlohmann::json& logged) {
    // A voided or declined envelope, or a recipient who has finished, signs no more.
    if (e.status != "Sent" || r.status != "Sent")
        return false;
    // One time serves both the completed documents and the stored signature, so the two agree.
    const std::int64_t now = now_seconds();
    bool last = true;
    // Only the two signing types hold up completion. If signer 1 is "Completed", signer 2 signs
    // now and a recipient of another type is still "Sent", `last` stays true; if signer 1 is still
    // "Sent", it turns false.
    for (const auto& other : e.recipients)
        if (other.id != r.id && (other.type == "Signer" || other.type == "InPersonSigner") &&
            other.status != "Completed")
            last = false;
    std::int64_t processing_until_ms = 0;
    if (last) {
        // The completed documents exist before the envelope reads Completed,
        // so a client that sees Completed always gets them.
        const auto sender = m_store.find_member_by_id(e.member_id);
        try {
            m_documents.complete(completion_facts(e, sender ? &*sender : nullptr, r.id, now, mark));
        } catch (const std::exception& failure) {
            // The signature stands; the envelope's documents stay the
            // original (what a client then gets is the unsigned copy).
            logged["completion_error"] = failure.what();
        }
        // Asked only for the last signature, so earlier signers do not use up a planned delay. The
        // delay counts from after the documents were made: at 1,000,000 ms with a delay of 5,000,
        // processing lasts until 1,005,000. Zero means no delay.
        if (auto held = m_faults.take_processing()) {
            processing_until_ms = now_milliseconds() + held->delay_ms;
            logged["fault"] = fault_kind_name(held->kind);
        }
    }
    m_store.complete_recipient(e.id, r.id, now, mark, processing_until_ms);
    return true;
}

void WebService::place_mark(const httplib::Request& req, httplib::Response& res) {
    const std::string code = req.get_param_value("s");
    auto logged = [&](const nlohmann::json& extra) {
        m_log.append("service", req.method, req.path, "", "", res.status, "", "", extra);
    };
    auto c = m_store.find_ceremony(code);
    // Only a signing ceremony has a place for a mark; viewing and console codes are answered as
    // unknown.
    if (!c || c->mode != CeremonyMode::signing) {
        answer_page(res, 404, message_page("Unknown session", "This session is not known."));
        return logged({});
    }
    if (c->ended) {
        answer_page(res, 410, message_page("Session ended", "This session has already ended."));
        return logged({});
    }
    auto e = m_store.find_envelope(c->token.envelope_id);
    auto file = e ? shown_file(*c, *e) : std::nullopt;
    auto sizes = file ? pdf_page_sizes(*file) : std::nullopt;
    // The click's position in CSS pixels of the image as shown, from its top left.
    auto number = [&](const char* name) -> std::optional<double> {
        const std::string text = req.get_param_value(name);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The whole text has to be a finite number: "12px" stops at "p" and is refused, as are
        // "nan" and "inf". `text` must stay alive until this test because `end` points into it.
        if (text.empty() || *end != '\0' || !std::isfinite(v))
            return std::nullopt;
        return v;
    };
    const auto page = number("page");
    const auto x = number("at.x");
    const auto y = number("at.y");
    // Checked as a double before the cast below, so the index is in range. For a three-page
    // document 0, 4 and 2.5 are refused.
    if (!sizes || !page || !x || !y || *page < 1 || *page > static_cast<double>(sizes->size()) ||
        *page != std::floor(*page)) {
        answer_page(res, 400,
                    message_page("Unknown place", "The signature cannot be placed there."));
        return logged({});
    }
    const int n = static_cast<int>(*page);
    const PageSize size = (*sizes)[static_cast<std::size_t>(n - 1)];
    const ShownPixels shown = shown_pixels(size);
    // Scales from shown pixels to page units and turns y over, since the image counts from the top
    // and the page from the bottom. On a 612 by 792 page shown at 816 by 1056, a click at (408,
    // 264) gives x = 306 and y = 792 - 198 = 594. Clicks beyond the edge are clamped onto it.
    MarkPlace mark{n, std::clamp(*x, 0.0, double(shown.width)) * size.width / shown.width,
                   size.height -
                       std::clamp(*y, 0.0, double(shown.height)) * size.height / shown.height};
    if (!m_store.place_mark(code, mark)) {
        answer_page(res, 410, message_page("Session ended", "This session has already ended."));
        return logged({});
    }
    // The store's change does not reach this copy, and show_ceremony takes the mark and the new
    // image address from it.
    c->mark = mark;
    show_ceremony(*c, res, "", nullptr);
    logged({{"mark", {{"page", mark.page}, {"x", mark.x}, {"y", mark.y}}}});
}

void WebService::document_page(const httplib::Request& req, httplib::Response& res) {
    auto c = m_store.find_ceremony(req.get_param_value("s"));
    // Text that is not a number becomes 0. An unknown code, an ended ceremony, a missing file or a
    // page that cannot be drawn all end in the same bare 404.
    int page = std::atoi(req.get_param_value("n").c_str());
    std::optional<std::string> png;
    auto e = c && !c->ended ? m_store.find_envelope(c->token.envelope_id) : std::nullopt;
    if (auto file = e ? shown_file(*c, *e) : std::nullopt) {
        PageOverlay overlay;
        // The signing page shows the signature where it was placed.
        if (c->mode == CeremonyMode::signing && c->mark && c->mark->page == page) {
            // The overlay captures copies, so it does not depend on `c`. It shows the current
            // date, as the signature is not final yet; pages without the mark are drawn with an
            // empty overlay.
            const MarkPlace mark = *c->mark;
            const std::string name = c->token.user_name;
            overlay = [mark, name](cairo_t* cr, const PageSize& size) {
                draw_mark(cr, name, mark_date(now_seconds()),
                          mark_box(size.width, size.height, mark), size.height);
            };
        }
        png = render_pdf_page_png(*file, page, overlay);
    }
    if (!png) {
        res.status = 404;
        return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(*png), "image/png");
}

void WebService::return_page(const httplib::Request& req, httplib::Response& res) {
    const std::string page = req.matches.size() > 1 ? req.matches[1].str() : "";
    std::string location;
    if (page.empty()) {
        answer_page(res, 200,
                    message_page("Quarvel DocuSign", "The return pages of the DocuSign plug-in."));
    } else {
        // The route depends on the page name, the event and whether the request had any parameters
        // at all.
        const ReturnRoute route =
            route_return_page(page, req.get_param_value("event"), !req.params.empty());
        switch (route.kind) {
        case ReturnRoute::Kind::page:
            // The sim:: prefix is needed because the plain name would find this member function
            // instead of the page builder.
            answer_page(res, 200, sim::return_page(*route.page));
            break;
        case ReturnRoute::Kind::redirect:
            // Relative and without a query: the browser ends exactly on the
            // base address + the page name, which is what the plug-in watches.
            location = "/DocuSign/" + url_for_location(route.target);
            res.set_redirect(location, 302);
            break;
        case ReturnRoute::Kind::bad_event:
            answer_page(
                res, 400,
                message_page("Unknown event", "The sending session ended with an unknown event."));
            break;
        case ReturnRoute::Kind::unknown:
            answer_page(res, 404, message_page("Unknown page", "There is no such return page."));
            break;
        }
    }
    // `location` is empty unless the answer was a redirect, and the parameters are logged as
    // received because the redirect drops them.
    m_log.append("return", req.method, req.path, "", "", res.status, "", "",
                 {{"page", page},
                  {"app_title", param_or_null(req, "app_title")},
                  {"event", param_or_null(req, "event")},
                  {"location", location}});
}

void WebService::activation(const httplib::Request& req, httplib::Response& res) {
    // The call itself activates the account, so opening the same link again gives the "already
    // used" page although the account works.
    const Activation a = m_store.activate(req.get_param_value("code"));
    switch (a.state) {
    case ActivationState::activated:
        answer_page(res, 200,
                    message_page("Account activated", "Your DocuSign account " + a.email +
                                                          " is activated. You can log in now."));
        break;
    case ActivationState::already_used:
        answer_page(res, 410,
                    message_page("Activation link already used",
                                 "This activation link was used before: its account is "
                                 "already active, and you can log in."));
        break;
    case ActivationState::unknown:
        answer_page(res, 404,
                    message_page("Unknown activation link",
                                 "This activation link is not valid. Open the whole link "
                                 "from the newest activation mail."));
        break;
    }
    m_log.append("return", req.method, req.path, "", "", res.status, "", "",
                 {{"activation", a.state == ActivationState::activated      ? "activated"
                                 : a.state == ActivationState::already_used ? "already_used"
                                                                            : "unknown"}});
}

} // namespace sim
