// Acting as a recipient of a sent envelope without an embedded signing
// session: what tests and the demonstration use (through the control API or
// the recipient's own page) to open, sign or decline as someone else.
#include "util.h"
#include "web_pages.h"
#include "web_service.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

namespace sim {
namespace {

const RecipientRow* recipient_with_id(const EnvelopeRow& e, int id) {
    for (const auto& r : e.recipients)
        if (r.id == id)
            return &r;
    return nullptr;
}

std::string shown_status(const EnvelopeRow& e, const RecipientRow& r) {
    if (e.status == "Voided")
        return "This envelope was voided: " + e.void_reason;
    if (r.status == "Completed")
        return "You have signed.";
    if (r.status == "Declined")
        return "You have declined.";
    if (e.status == "Declined")
        return "Another recipient declined.";
    if (e.status != "Sent")
        return "This envelope cannot be signed now.";
    return "Waiting for your signature.";
}

} // namespace

std::string WebService::act_as_recipient(const std::string& envelope_id, int recipient_id,
                                         RecipientAct act, const std::string& reason,
                                         nlohmann::json& logged) {
    auto e = m_store.find_envelope(envelope_id);
    if (!e)
        return "unknown envelope";
    const RecipientRow* r = recipient_with_id(*e, recipient_id);
    if (!r)
        return "not a recipient of the envelope";
    if (e->status != "Sent")
        return "the envelope is " + e->status + ", not sent";
    if (r->status != "Sent")
        return "the recipient has finished (" + r->status + ")";
    switch (act) {
    case RecipientAct::open:
        m_store.mark_delivered(e->id, r->id, now_seconds());
        return "";
    case RecipientAct::sign:
        // Whoever signs has seen the document first.
        m_store.mark_delivered(e->id, r->id, now_seconds());
        if (!sign_as(*m_store.find_envelope(e->id), *r, std::nullopt, logged))
            return "the envelope can no longer be signed";
        return "";
    case RecipientAct::decline:
        m_store.mark_delivered(e->id, r->id, now_seconds());
        if (!m_store.decline_recipient(e->id, r->id, now_seconds(), reason))
            return "the envelope can no longer be declined";
        return "";
    }
    return "unknown action";
}

void WebService::recipient_page(const httplib::Request& req, httplib::Response& res) {
    const std::string code = req.get_param_value("r");
    auto link = m_store.find_recipient_link(code);
    auto e = link ? m_store.find_envelope(link->first) : std::nullopt;
    const RecipientRow* r = e ? recipient_with_id(*e, link->second) : nullptr;
    res.set_header("Cache-Control", "no-store");
    if (!r) {
        res.status = 404;
        res.set_content(message_page("Unknown link", "This link is not known."),
                        "text/html; charset=utf-8");
    } else {
        // Opening the link is what delivers the envelope to its recipient.
        nlohmann::json unused;
        act_as_recipient(e->id, r->id, RecipientAct::open, "", unused);
        e = m_store.find_envelope(e->id);
        r = recipient_with_id(*e, link->second);
        res.set_content(sim::recipient_page(*e, *r, shown_status(*e, *r), code, ""),
                        "text/html; charset=utf-8");
    }
    m_log.append("service", req.method, req.path, "", "", res.status, "", "",
                 {{"recipient_page", r != nullptr}});
}

void WebService::recipient_action(const httplib::Request& req, httplib::Response& res) {
    const std::string code = req.get_param_value("r");
    const std::string action = req.get_param_value("action");
    const std::string reason = req.get_param_value("reason");
    nlohmann::json logged = {{"action", action}};
    auto link = m_store.find_recipient_link(code);
    res.set_header("Cache-Control", "no-store");
    if (!link) {
        res.status = 404;
        res.set_content(message_page("Unknown link", "This link is not known."),
                        "text/html; charset=utf-8");
    } else if (action != "sign" && action != "decline") {
        res.status = 400;
        res.set_content(message_page("Unknown action", "This page has no such button."),
                        "text/html; charset=utf-8");
    } else if (action == "decline" && reason.find_first_not_of(" \t\r\n") == std::string::npos) {
        auto e = m_store.find_envelope(link->first);
        const RecipientRow* r = e ? recipient_with_id(*e, link->second) : nullptr;
        res.status = 400;
        res.set_content(r ? sim::recipient_page(*e, *r, shown_status(*e, *r), code,
                                                "Give a reason for declining.")
                          : message_page("Unknown link", "This link is not known."),
                        "text/html; charset=utf-8");
    } else {
        const std::string refused = act_as_recipient(
            link->first, link->second,
            action == "sign" ? RecipientAct::sign : RecipientAct::decline, reason, logged);
        auto e = m_store.find_envelope(link->first);
        const RecipientRow* r = e ? recipient_with_id(*e, link->second) : nullptr;
        res.status = refused.empty() ? 200 : 409;
        if (!refused.empty())
            logged["refused"] = refused;
        res.set_content(r ? sim::recipient_page(*e, *r, shown_status(*e, *r), code, "")
                          : message_page("Unknown link", "This link is not known."),
                        "text/html; charset=utf-8");
    }
    m_log.append("service", req.method, req.path, "", "", res.status, "", "", logged);
}

} // namespace sim
