// The API operations on a member's envelopes as a whole and on sent ones:
// the filtered list (RequestStatusesEx, in pages), the cheap refresh
// (RequestStatusChanges), voiding, reminders (CorrectAndResendEnvelope with
// Resend) and the lookup by the sender's transaction id (SynchEnvelope), with
// the shapes of DocuSign's API 3.0 WSDL.
#include "private_files.h"
#include "soap_exchange.h"
#include "util.h"

#include <algorithm>
#include <filesystem>

namespace sim::soap {
namespace {

// In seconds, 604800 in all, because synch_envelope subtracts it from now_seconds().
constexpr std::int64_t kTransactionLifetime = 7 * 24 * 3600; ///< DocuSign keeps them 7 days

// status_codes compares against this list exactly, case included, and refuses a code that is not
// in it.
const char* const kEnvelopeStatusCodes[] = {"Any",      "Voided",    "Created",  "Deleted",
                                            "Sent",     "Delivered", "Signed",   "Completed",
                                            "Declined", "TimedOut",  "Template", "Processing"};

/// The dates a BeginDateTime/EndDateTime window can apply to (its statusQualifier).
const char* const kStatusQualifiers[] = {"Created",   "Sent",     "Delivered", "Signed",
                                         "Completed", "Declined", "Voided"};

// The prefix is ignored, so "xsi:nil" and "nil" count alike. The first such attribute decides, and
// both XML Schema spellings of true are taken.
bool is_nil(const pugi::xml_node& n) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name = a.name();
        auto colon = name.find(':');
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == "nil")
            return std::string_view(a.value()) == "true" || std::string_view(a.value()) == "1";
    }
    return false;
}

/// An attribute by its local name (the WSDL makes statusQualifier qualified;
/// clients send it with or without a prefix).
std::string attribute_local(const pugi::xml_node& n, std::string_view local) {
    // The xmlns test skips namespace declarations: in xmlns:statusQualifier="..." the part after
    // the colon would match although it is no such attribute. A missing attribute and an empty one
    // both give an empty string.
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name = a.name();
        auto colon = name.find(':');
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local &&
            !name.starts_with("xmlns"))
            return a.value();
    }
    return "";
}

std::int64_t required_time(const pugi::xml_node& n, std::string_view name) {
    auto t = parse_iso_time(n.text().get());
    // The dereference below relies on invalid() not returning.
    if (!t)
        invalid(std::string(name) + " is not an xsd:dateTime");
    return *t;
}

/// The envelope status codes of a Statuses element; empty: any status.
std::vector<std::string> status_codes(const pugi::xml_node& statuses, const std::string& ns) {
    std::vector<std::string> out;
    if (!statuses)
        return out;
    for (pugi::xml_node s = statuses.first_child(); s; s = s.next_sibling()) {
        // Text, comments and elements of another name or namespace are passed over, not refused.
        if (s.type() != pugi::node_element || local_name(s) != "Status" || namespace_of(s) != ns)
            continue;
        const std::string code = s.text().get();
        if (std::find(std::begin(kEnvelopeStatusCodes), std::end(kEnvelopeStatusCodes), code) ==
            std::end(kEnvelopeStatusCodes))
            invalid("\"" + code + "\" is not an envelope status");
        // "Any" lifts the whole filter, whatever stood before it: Sent followed by Any gives the
        // empty list, which status_matches takes as every status.
        if (code == "Any")
            return {};
        out.push_back(code);
    }
    return out;
}

bool status_matches(const std::vector<std::string>& wanted, const std::string& status) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), status) != wanted.end();
}

/// The caller's own envelopes, newest first, in the account the filter
/// names (it must be the caller's) or in all of the caller's accounts. A
/// UserInfo naming someone else is refused: a member lists what it sent.
std::vector<EnvelopeRow> callers_envelopes(const ExchangeContext& x, const Member& m,
                                           const pugi::xml_node& filter) {
    // Email is compared without regard to case and the user name exactly. A field that is absent
    // or empty is not compared, so an empty UserInfo is accepted.
    if (pugi::xml_node user = child(filter, "UserInfo", x.ns)) {
        const std::string email = child_text(user, "Email", x.ns).value_or("");
        const std::string name = child_text(user, "UserName", x.ns).value_or("");
        if ((!email.empty() && !iequals(email, m.email)) || (!name.empty() && name != m.user_name))
            fail(FaultCode::account_lacks_permissions,
                 "This user lacks sufficient permissions to see another user's envelopes.");
    }
    const std::string account = child_text(filter, "AccountId", x.ns).value_or("");
    // Checked before the list is read, so an account the caller does not belong to gives a fault
    // and not an empty result.
    if (!account.empty() && !x.store.member_in_account(m.id, account))
        fail(FaultCode::account_lacks_permissions, "This Account lacks sufficient permissions");
    // The store selects by the caller's member ID, and the account can only narrow that list
    // further.
    std::vector<EnvelopeRow> all = x.store.envelopes_sent_by(m.id);
    if (!account.empty())
        std::erase_if(all, [&](const EnvelopeRow& e) { return e.account_id != account; });
    return all;
}

/// The time an envelope reached the state a statusQualifier names, 0 when
/// it has not.
std::int64_t qualifier_time(const EnvelopeRow& e, std::string_view qualifier, std::int64_t now_ms) {
    // The reported status can differ from the stored e.status, because it also depends on now_ms.
    // The branches below choose between the two on purpose of their qualifier.
    const std::string status = reported_status(e, now_ms);
    if (qualifier == "Created")
        return e.created;
    if (qualifier == "Sent")
        return e.sent;
    if (qualifier == "Delivered") {
        if (status == "Sent" || status == "Created")
            return 0;
        // The latest delivery among the recipients counts: deliveries at 100 and 250 give 250.
        std::int64_t last = 0;
        for (const auto& r : e.recipients)
            last = std::max(last, r.delivered);
        return last;
    }
    // Goes by the stored status, while "Completed" below goes by the reported one. An envelope
    // stored as Completed but still reported otherwise therefore has a signed time and no
    // completed time.
    if (qualifier == "Signed")
        return e.status == "Completed" ? e.completed : 0;
    if (qualifier == "Completed")
        return status == "Completed" ? status_changed_at(e, now_ms) : 0;
    if (qualifier == "Declined")
        return e.declined;
    if (qualifier == "Voided")
        return e.voided;
    // request_statuses_ex refuses names outside kStatusQualifiers before it calls this, so its own
    // requests do not get here.
    return 0;
}

/// The envelope, for its sender only (voiding and reminding are the sender's).
EnvelopeRow senders_envelope(const ExchangeContext& x, const Member& m, const std::string& id) {
    // The result is a copy of the row as it stood at this read. Callers that change the envelope
    // afterwards must not expect the copy to follow.
    auto e = x.store.find_envelope(id);
    if (!e)
        fail(FaultCode::unknown_envelope, "The specified envelope was not found.");
    if (e->member_id != m.id)
        fail(FaultCode::not_sender, "The user is not the sender of the envelope.");
    return *e;
}

// The message gives the status as reported at the moment of the fault. Callers rely on this not
// returning and go straight on with the envelope in the right state.
[[noreturn]] void wrong_state(const EnvelopeRow& e, std::string_view what) {
    fail(FaultCode::wrong_envelope_state,
         "The envelope is " + reported_status(e, now_milliseconds()) + "; " + std::string(what));
}

/// Writes a reminder mail for a recipient into the mailbox: who it is for,
/// the subject and a fresh link to the recipient's own page. The file is
/// named by identifiers this service made.
void write_reminder_mail(const ExchangeContext& x, const EnvelopeRow& e, const RecipientRow& r,
                         int number) {
    namespace fs = std::filesystem;
    make_private_dir(x.mailbox_dir);
    // Each mail asks the store for a link of its own, and does so before the file is written,
    // since the text contains it.
    const std::string code = x.store.issue_recipient_link(e.id, r.id);
    // The number keeps reminders to one recipient apart: the second one for recipient 3 of
    // envelope ab12 goes to reminder-ab12-3-2.txt.
    const fs::path file =
        fs::path(x.mailbox_dir) /
        ("reminder-" + e.id + "-" + std::to_string(r.id) + "-" + std::to_string(number) + ".txt");
    // The empty line after the subject separates the headers from the body, as in a mail message.
    write_private_file(file.string(), "To: " + r.email + "\r\nSubject: Reminder: " + e.subject +
                                          "\r\n\r\nHello " + r.user_name +
                                          ",\r\n\r\nplease review and sign the document:\r\n" +
                                          x.base() + "/Signing/Recipient.aspx?r=" + code + "\r\n");
}

} // namespace

// Reads and checks the filter's own fields first, then walks the caller's envelopes and drops
// those that fail the ID, status or date test. What is left is counted in full, but only one page
// of it is written out.
SoapAnswer request_statuses_ex(const ExchangeContext& x) {
    const Member m = x.authenticated_member();
    pugi::xml_node filter = child(x.op, "EnvelopeStatusFilter", x.ns);
    if (!filter)
        invalid("the element EnvelopeStatusFilter is missing");
    // BeginDateTime and StartAtIndex must be there, though either may be nil.
    pugi::xml_node begin = child(filter, "BeginDateTime", x.ns);
    if (!begin)
        invalid("the element BeginDateTime is missing");
    pugi::xml_node start_at = child(filter, "StartAtIndex", x.ns);
    if (!start_at)
        invalid("the element StartAtIndex is missing");
    std::string qualifier = attribute_local(begin, "statusQualifier");
    if (qualifier.empty())
        qualifier = "Created";
    if (std::find(std::begin(kStatusQualifiers), std::end(kStatusQualifiers), qualifier) ==
        std::end(kStatusQualifiers))
        invalid("\"" + qualifier + "\" is not a status qualifier");
    // A nil or empty BeginDateTime means no lower bound. Its statusQualifier is still read and
    // checked above, because it also says which date EndDateTime applies to.
    const bool has_begin = !is_nil(begin) && !std::string_view(begin.text().get()).empty();
    const std::int64_t from = has_begin ? required_time(begin, "BeginDateTime") : 0;
    pugi::xml_node end = child(filter, "EndDateTime", x.ns);
    const bool has_end = end && !std::string_view(end.text().get()).empty();
    const std::int64_t to = has_end ? required_time(end, "EndDateTime") : 0;
    std::size_t first = 0;
    if (!is_nil(start_at) && !std::string_view(start_at.text().get()).empty()) {
        const std::string text = start_at.text().get();
        // Nine digits at most keep the value within 999999999, which fits even a 32-bit unsigned
        // long, so stoul cannot throw. The digit test also refuses signs and spaces, which stoul
        // would accept.
        if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
            invalid("StartAtIndex is not a non-negative integer");
        first = static_cast<std::size_t>(std::stoul(text));
    }
    const std::vector<std::string> statuses = status_codes(child(filter, "Statuses", x.ns), x.ns);
    std::vector<std::string> ids;
    // Presence is kept apart from content: without EnvelopeIds the IDs are not tested, while an
    // element that lists none matches no envelope.
    const bool by_id = static_cast<bool>(child(filter, "EnvelopeIds", x.ns));
    if (by_id)
        for (pugi::xml_node id = child(filter, "EnvelopeIds", x.ns).first_child(); id;
             id = id.next_sibling())
            if (id.type() == pugi::node_element && local_name(id) == "EnvelopeId")
                ids.push_back(id.text().get());

    // One reading of the clock serves the whole list, so two envelopes are not judged at different
    // moments.
    const std::int64_t now_ms = now_milliseconds();
    std::vector<EnvelopeRow> matched;
    for (auto& e : callers_envelopes(x, m, filter)) {
        if (by_id && std::find(ids.begin(), ids.end(), e.id) == ids.end())
            continue;
        if (!status_matches(statuses, reported_status(e, now_ms)))
            continue;
        if (has_begin || has_end) {
            const std::int64_t t = qualifier_time(e, qualifier, now_ms);
            // Both bounds are inclusive: a window from 100 to 200 keeps times 100 and 200. Time 0
            // means the state was not reached and is dropped even when only an end is given, where
            // it would otherwise pass as very early.
            if (t == 0 || (has_begin && t < from) || (has_end && t > to))
                continue;
        }
        // Moving is fine here: the loop runs over a list made for it alone, and `e` is not used
        // again.
        matched.push_back(std::move(e));
    }
    const std::size_t page = static_cast<std::size_t>(x.settings.status_page_size);
    const std::int64_t now = now_seconds();
    Xml out;
    // ResultSetSize is the number of all matches, not of the entries in this page, so a client can
    // tell whether to ask for more.
    out.open("RequestStatusesExResult")
        .leaf("ResultSetSize", std::to_string(matched.size()))
        .open("EnvelopeStatuses");
    // With 120 matches, a page size of 50 and StartAtIndex 100, entries 100 to 119 are written. A
    // start at or past the end gives an empty list, not a fault.
    for (std::size_t i = first; i < matched.size() && i < first + page; ++i)
        out.open("EnvelopeStatus")
            .raw(envelope_status_xml(matched[i], m, now))
            .close("EnvelopeStatus");
    out.close("EnvelopeStatuses").close("RequestStatusesExResult");
    return ok_answer("RequestStatusesEx", x.ns, out.take());
}

// Answers with just ID, status and time for each envelope that changed since the given moment,
// using the same caller and account rules as the full list.
SoapAnswer request_status_changes(const ExchangeContext& x) {
    const Member m = x.authenticated_member();
    pugi::xml_node filter = child(x.op, "EnvelopeStatusChangeFilter", x.ns);
    if (!filter)
        invalid("the element EnvelopeStatusChangeFilter is missing");
    pugi::xml_node since_node = child(filter, "StatusChangedSince", x.ns);
    if (!since_node)
        invalid("the element StatusChangedSince is missing");
    // There is no default here: unlike BeginDateTime above, the value goes to required_time
    // without a test for nil or empty text.
    const std::int64_t since = required_time(since_node, "StatusChangedSince");
    const std::vector<std::string> statuses = status_codes(child(filter, "Statuses", x.ns), x.ns);
    const std::int64_t now_ms = now_milliseconds();
    struct Change {
        std::string id;
        std::string status;
        std::int64_t when;
    };
    std::vector<Change> changes;
    for (const auto& e : callers_envelopes(x, m, filter)) {
        const std::string status = reported_status(e, now_ms);
        const std::int64_t when = status_changed_at(e, now_ms);
        // The bound is inclusive, so a client that sends back the last time it saw gets that
        // change again but does not miss another one of the same second.
        if (when >= since && status_matches(statuses, status))
            changes.push_back({e.id, status, when});
    }
    // Puts the oldest change first. The sort is stable, so changes with equal times stay in the
    // order callers_envelopes gave them.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.when < b.when; });
    Xml out;
    // There are no pages here: the count equals the number of entries that follow.
    out.open("RequestStatusChangesResult")
        .leaf("ResultSetSize", std::to_string(changes.size()))
        .open("EnvelopeStatusChanges");
    for (const auto& c : changes)
        out.open("EnvelopeStatusChange")
            .leaf("EnvelopeID", c.id)
            .leaf("Status", c.status)
            .leaf("StatusChanged", iso_time(c.when))
            .close("EnvelopeStatusChange");
    out.close("EnvelopeStatusChanges").close("RequestStatusChangesResult");
    return ok_answer("RequestStatusChanges", x.ns, out.take());
}

SoapAnswer void_envelope(const ExchangeContext& x) {
    const Member m = x.authenticated_member();
    const std::string id = required_text(x.op, "EnvelopeID", x.ns);
    const std::string reason = child_text(x.op, "Reason", x.ns).value_or("");
    // Comes before the test of the reason, so someone who is not the sender gets that fault
    // whatever else the request lacks.
    const EnvelopeRow e = senders_envelope(x, m, id);
    if (reason.empty())
        invalid("a void reason is required");
    if (e.status != "Sent" || still_processing(e, now_milliseconds()))
        wrong_state(e, "only a sent envelope that is not completed can be voided.");
    // The envelope may have changed since it was read above, so the store's answer decides. On a
    // refusal the row is read again, because `e` would show the old status in the message.
    if (!x.store.void_envelope(e.id, now_seconds(), reason))
        wrong_state(*x.store.find_envelope(e.id),
                    "only a sent envelope that is not completed can be voided.");
    Xml out;
    out.open("VoidEnvelopeResult").leaf("VoidSuccess", "true").close("VoidEnvelopeResult");
    return ok_answer("VoidEnvelope", x.ns, out.take());
}

// Handles each RecipientCorrection in turn and answers it with a status of its own. A recipient
// that is not found gives CorrectionSucceeded false in that entry, not a fault for the whole
// request.
SoapAnswer correct_and_resend_envelope(const ExchangeContext& x) {
    const Member m = x.authenticated_member();
    pugi::xml_node correction = child(x.op, "Correction", x.ns);
    if (!correction)
        invalid("the element Correction is missing");
    const std::string id = required_text(correction, "EnvelopeID", x.ns);
    const EnvelopeRow e = senders_envelope(x, m, id);
    if (e.status != "Sent")
        wrong_state(e, "only a sent envelope that is not completed can be corrected or resent.");
    // Refused before any recipient is handled, so a request with such settings sends no reminder.
    if (child(correction, "EnvelopeSettingsCorrection", x.ns) ||
        child(correction, "Reminders", x.ns) || child(correction, "Expirations", x.ns))
        invalid("the local service resends to recipients only; it corrects no settings");
    Xml out;
    out.open("CorrectAndResendEnvelopeResult").open("RecipientCorrectionStatuses");
    if (pugi::xml_node list = child(correction, "RecipientCorrections", x.ns))
        for (pugi::xml_node c = list.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || local_name(c) != "RecipientCorrection")
                continue;
            // An entry that asks for new recipient data is refused, not passed over; otherwise the
            // answer could report success for a change that was not made.
            for (pugi::xml_node f = c.first_child(); f; f = f.next_sibling())
                if (f.type() == pugi::node_element && local_name(f).starts_with("Corrected"))
                    invalid("the local service resends to recipients only; it makes no " +
                            std::string(local_name(f)));
            const auto name = child_text(c, "PreviousUserName", x.ns);
            const auto email = child_text(c, "PreviousEmail", x.ns);
            // Kept as text, since it is compared with the decimal form of routing_order and echoed
            // in the answer as it came.
            const std::string order = required_text(c, "PreviousRoutingOrder", x.ns);
            if (order.size() > 5 || order.find_first_not_of("0123456789") != std::string::npos)
                invalid("PreviousRoutingOrder is not an unsigned short");
            const bool resend = parse_bool(child_text(c, "Resend", x.ns), false);
            // Points into e.recipients. `e` is const and outlives the loop, so the pointer stays
            // valid through the answer below.
            const RecipientRow* match = nullptr;
            // An absent name or email matches any recipient, but the routing order must agree. The
            // scan does not stop at a hit, so the last of several matches stands.
            for (const auto& r : e.recipients)
                if ((!name || r.user_name == *name) && (!email || iequals(r.email, *email)) &&
                    std::to_string(r.routing_order) == order)
                    match = &r;
            // Without Resend, finding the recipient is already success and nothing is sent.
            bool succeeded = match != nullptr;
            if (match && resend) {
                // The mail is written only when the store accepts the reminder. `match` still
                // holds the count from before this call, so a recipient with 0 reminders gets mail
                // number 1.
                succeeded = x.store.remind_recipient(e.id, match->id);
                if (succeeded)
                    write_reminder_mail(x, e, *match, match->reminders + 1);
            }
            out.open("RecipientCorrectionStatus")
                .leaf("CorrectionSucceeded", bool_text(succeeded))
                .open("RecipientCorrection");
            // Only the fields the client sent are echoed, which lets it pair the answer with its
            // request.
            if (name)
                out.leaf("PreviousUserName", *name);
            if (email)
                out.leaf("PreviousEmail", *email);
            out.leaf("PreviousRoutingOrder", order);
            if (resend)
                out.leaf("Resend", "true");
            out.close("RecipientCorrection");
            // Left out when no recipient matched. The status comes from the row as read at the
            // start of the operation.
            if (match)
                out.open("RecipientStatus")
                    .raw(recipient_status_xml(e, *match))
                    .close("RecipientStatus");
            out.close("RecipientCorrectionStatus");
        }
    out.close("RecipientCorrectionStatuses").close("CorrectAndResendEnvelopeResult");
    return ok_answer("CorrectAndResendEnvelope", x.ns, out.take());
}

// Finds an envelope by the transaction ID its creator gave, for a client that did not get to see
// the answer to its creation request.
SoapAnswer synch_envelope(const ExchangeContext& x) {
    const Member m = x.authenticated_member();
    const std::string transaction = required_text(x.op, "TransactionID", x.ns);
    const std::string account = required_text(x.op, "AccountID", x.ns);
    const auto block = child_text(x.op, "Block", x.ns);
    if (!block)
        invalid("the element Block is missing");
    // Every envelope is stored before CreateEnvelope answers: there is
    // nothing to wait for, blocking or not.
    (void)parse_bool(block, false);
    // Tested before the lookup, so a caller outside the account gets the same fault whether or not
    // the transaction exists.
    if (!x.store.member_in_account(m.id, account))
        fail(FaultCode::account_lacks_permissions, "This Account lacks sufficient permissions");
    // The third argument is the cutoff in seconds: at time 1000000 it is 395200. An envelope the
    // store does not return for that cutoff gives the same fault as an unknown ID.
    auto e =
        x.store.envelope_by_transaction(account, transaction, now_seconds() - kTransactionLifetime);
    if (!e)
        fail(FaultCode::unknown_envelope,
             "No envelope with the specified transaction ID was found.");
    Xml out;
    out.open("SynchEnvelopeResult")
        .leaf("EnvelopeStatus", reported_status(*e, now_milliseconds()))
        .leaf("EnvelopeID", e->id)
        .close("SynchEnvelopeResult");
    return ok_answer("SynchEnvelope", x.ns, out.take());
}

} // namespace sim::soap
