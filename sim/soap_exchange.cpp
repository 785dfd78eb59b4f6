/*
 * Holds what the SOAP operations share: finding out who is calling, checking that the caller may
 * use an envelope, and writing envelope and recipient states as XML. The username token is read
 * first, its integrator key prefix is taken off and the member looked up; the envelope checks then
 * take a member. Refusals go through fail(), which must not return, since the lines after it rely
 * on what was checked. The reported status is worked out from the stored row and the current time,
 * and both the status XML and the change time build on it.
 */
#include "soap_exchange.h"

#include "util.h"

#include <algorithm>

namespace sim::soap {

// Each step down yields an empty node when its parent is missing, so one test of the token covers
// an absent Header, Security or UsernameToken.
UsernameToken read_username_token(const pugi::xml_node& envelope) {
    pugi::xml_node header = child(envelope, "Header", kSoapNs);
    pugi::xml_node security = header ? child(header, "Security", kWsseNs) : pugi::xml_node();
    pugi::xml_node token = security ? child(security, "UsernameToken", kWsseNs) : pugi::xml_node();
    if (!token)
        fail(FaultCode::wrong_credentials, "The request holds no WS-Security UsernameToken.");
    pugi::xml_node user = child(token, "Username", kWsseNs);
    pugi::xml_node password = child(token, "Password", kWsseNs);
    if (!user || !password)
        fail(FaultCode::wrong_credentials, "The UsernameToken lacks its user name or password.");
    // A missing Type attribute reads as an empty string in pugixml, so a password without a
    // declared type is refused too.
    if (std::string_view(password.attribute("Type").value()) != kPasswordText)
        fail(FaultCode::wrong_credentials, "Only PasswordText UsernameTokens are accepted.");
    return {user.text().get(), password.text().get()};
}

// Processing takes precedence over the stored status. A stored Sent becomes Delivered only when
// there is at least one signer and each one has a delivery time; other recipient types do not
// count. With two signers of whom one has a delivery time, the answer stays Sent.
std::string reported_status(const EnvelopeRow& e, std::int64_t now_ms) {
    if (still_processing(e, now_ms))
        return "Processing";
    if (e.status == "Sent") {
        bool any = false, all = true;
        for (const auto& r : e.recipients)
            if (r.type == "Signer" || r.type == "InPersonSigner") {
                any = true;
                all = all && r.delivered != 0;
            }
        if (any && all)
            return "Delivered";
    }
    return e.status;
}

std::string recipient_status(const RecipientRow& r) {
    return r.status == "Sent" && r.delivered ? "Delivered" : r.status;
}

// A time of 0 means the event has not happened, and its element is left out. Sent is the
// envelope's time, as the recipient row's own times cover only the later events. DeclineReason is
// present either way, as nil when there is no reason.
std::string recipient_status_xml(const EnvelopeRow& e, const RecipientRow& r) {
    auto when = [&](const char* name, std::int64_t t) {
        if (t)
            return std::string("<") + name + ">" + iso_time(t) + "</" + name + ">";
        return std::string();
    };
    Xml x;
    x.leaf("Type", r.type)
        .leaf("Email", r.email)
        .leaf("UserName", r.user_name)
        .leaf("RoutingOrder", std::to_string(r.routing_order));
    x.raw(when("Sent", e.sent))
        .raw(when("Delivered", r.delivered))
        .raw(when("Signed", r.signed_at))
        .raw(when("Declined", r.declined));
    if (r.decline_reason.empty())
        x.nil("DeclineReason");
    else
        x.leaf("DeclineReason", r.decline_reason);
    x.leaf("Status", recipient_status(r)).leaf("RecipientId", std::to_string(r.id));
    return x.take();
}

// The caller's now, in seconds, only fills TimeGenerated; the status is judged by a separate
// millisecond clock reading taken here.
std::string envelope_status_xml(const EnvelopeRow& e, const Member& sender, std::int64_t now) {
    const std::int64_t now_ms = now_milliseconds();
    const std::string status = reported_status(e, now_ms);
    auto when = [&](const char* name, std::int64_t t) {
        if (t)
            return std::string("<") + name + ">" + iso_time(t) + "</" + name + ">";
        return std::string();
    };
    Xml x;
    x.open("RecipientStatuses");
    std::int64_t delivered = 0;
    for (const auto& r : e.recipients) {
        x.open("RecipientStatus").raw(recipient_status_xml(e, r)).close("RecipientStatus");
        delivered = std::max(delivered, r.delivered);
    }
    x.close("RecipientStatuses")
        .leaf("TimeGenerated", iso_time(now))
        .leaf("EnvelopeID", e.id)
        .leaf("Subject", e.subject)
        .leaf("UserName", sender.user_name)
        .leaf("Email", sender.email)
        .leaf("Status", status)
        .leaf("Created", iso_time(e.created));
    x.raw(when("Sent", e.sent));
    // The latest delivery over all recipients can be set while a signer is still outstanding.
    // Without this test an envelope reported as Sent would carry a Delivered time.
    if (status != "Sent" && status != "Created")
        x.raw(when("Delivered", delivered));
    // Every signer has signed once the envelope is completed; it counts as
    // completed only once it has been processed.
    if (e.status == "Completed") {
        x.raw(when("Signed", e.completed));
        if (status == "Completed")
            x.raw(when("Completed", e.completed));
    }
    x.raw(when("Declined", e.declined));
    x.leaf("ACStatusDate", iso_time(e.created)).leaf("SigningLocation", e.signing_location);
    if (!e.custom_fields.empty()) {
        x.open("CustomFields");
        for (const auto& f : e.custom_fields) {
            x.open("CustomField").leaf("Name", f.name);
            if (!f.show.empty())
                x.leaf("Show", f.show);
            if (!f.required.empty())
                x.leaf("Required", f.required);
            x.leaf("Value", f.value).close("CustomField");
        }
        x.close("CustomFields");
    }
    x.leaf("AutoNavigation", bool_text(e.auto_navigation))
        .leaf("EnvelopeIdStamping", bool_text(e.envelope_id_stamping))
        .leaf("AuthoritativeCopy", bool_text(e.authoritative_copy));
    // The envelope's one document, as CreateEnvelope named it.
    x.open("DocumentStatuses")
        .open("DocumentStatus")
        .leaf("ID", "1")
        .leaf("Name", e.document_name)
        .leaf("Sequence", "1")
        .close("DocumentStatus")
        .close("DocumentStatuses");
    // EnvelopeStatus has no element for the time of voiding: it is the
    // StatusChanged of RequestStatusChanges.
    if (e.status == "Voided")
        x.leaf("VoidReason", e.void_reason);
    return x.take();
}

// Gives the time in seconds at which the status from reported_status() began, so each status
// decided there needs its matching time here. Created and any status not named below fall back to
// the creation time.
std::int64_t status_changed_at(const EnvelopeRow& e, std::int64_t now_ms) {
    const std::string status = reported_status(e, now_ms);
    if (status == "Sent")
        return e.sent;
    if (status == "Delivered") {
        // The envelope turned Delivered when its last signer did, so the latest signer time
        // counts, not those of other recipients.
        std::int64_t last = e.sent;
        for (const auto& r : e.recipients)
            if (r.type == "Signer" || r.type == "InPersonSigner")
                last = std::max(last, r.delivered);
        return last;
    }
    if (status == "Processing")
        return e.completed;
    // With completed 10 and processing_until_ms 12001 the result is max(10, 13) = 13; rounding
    // down to 12 would name a moment when processing was still going on. A hold of 0 leaves the
    // completion time.
    if (status == "Completed")
        // Completed once processed: the held time, rounded up to a second.
        return std::max(e.completed, (e.processing_until_ms + 999) / 1000);
    if (status == "Declined")
        return e.declined;
    if (status == "Voided")
        return e.voided;
    return e.created;
}

std::string ExchangeContext::base() const {
    return "https://" + address.host_name + ":" + std::to_string(address.https_port);
}

// The key must match exactly, including case and its square brackets: with the key "[K]", "[K]ann"
// gives "ann".
std::string ExchangeContext::after_integrator_key(const std::string& username) const {
    const std::string& key = settings.integrator_key;
    if (username.size() < key.size() || username.compare(0, key.size(), key) != 0)
        fail(FaultCode::unknown_integrator_key,
             "The specified integration key was not found or is disabled");
    return username.substr(key.size());
}

// Only the form that allows bare emails accepts a name without a key, and even there a name
// starting with '[' must carry the right one. An unknown member and one not yet activated get the
// same fault, before the password is checked.
Member ExchangeContext::authenticated_member(UserNameForm form) const {
    UsernameToken t = read_username_token(envelope);
    std::string email = form == UserNameForm::bare_email_allowed && !t.username.starts_with('[')
                            ? t.username
                            : after_integrator_key(t.username);
    auto member = store.find_member(email);
    if (!member || !member->activated)
        fail(FaultCode::unknown_member,
             "The specified user does not exist or has not been activated.");
    if (!store.check_password(member->id, t.password))
        fail(FaultCode::wrong_credentials, "The user name and password did not match.");
    return *member;
}

// Membership in the envelope's account is enough; the member need not be the sender.
EnvelopeRow ExchangeContext::owned_envelope(const Member& m, const std::string& id) const {
    auto e = store.find_envelope(id);
    if (!e)
        fail(FaultCode::unknown_envelope, "The specified envelope was not found.");
    if (!store.member_in_account(m.id, e->account_id))
        fail(FaultCode::account_lacks_permissions, "This Account lacks sufficient permissions");
    return *e;
}

// Stricter than owned_envelope() in that sharing the account does not help: the member must be the
// sender, matched by id, or a recipient of any type, matched by email without regard to case.
EnvelopeRow ExchangeContext::party_envelope(const Member& m, const std::string& id) const {
    auto e = store.find_envelope(id);
    if (!e)
        fail(FaultCode::unknown_envelope, "The specified envelope was not found.");
    if (e->member_id == m.id)
        return *e;
    for (const auto& r : e->recipients)
        if (iequals(r.email, m.email))
            return *e;
    fail(FaultCode::not_sender_or_recipient,
         "The user is neither the sender nor a recipient of the envelope.");
}

// The row is a copy, and its token and expiry are overwritten whatever the caller set; the other
// fields are stored as given. With a lifetime of 300, a token made at second 1000 expires at 1300.
std::string ExchangeContext::mint_token(TokenRow row) const {
    row.token = random_guid();
    row.expires_at = now_seconds() + settings.token_lifetime_seconds;
    store.insert_token(row);
    return row.token;
}

} // namespace sim::soap
