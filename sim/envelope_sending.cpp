// The API operations that make and send an envelope and open its pages:
// CreateEnvelope (the document decoded straight into its file),
// SendEnvelope, and the one-time URLs of the sender console
// (RequestSenderToken), the signing page (RequestRecipientToken) and the
// member console (GetAuthenticationToken).
#include "soap_exchange.h"
#include "util.h"

namespace sim::soap {
namespace {

// Groups the operations so they can use the context's members, such as op, ns, store, documents
// and settings, directly. Each method answers one request and goes through its checks in order:
// authenticate the member, read the required elements, check the envelope or account, and only
// then write a row or mint a token. The code after a fail or invalid call relies on that call not
// returning.
struct EnvelopeSending : ExchangeContext {
    // Makes a draft from the request. Every check of the request comes before the first lasting
    // change, which is documents.keep near the end, so a refused request leaves neither a stored
    // file nor a row under an envelope id.
    SoapAnswer create_envelope() const {
        Member m = authenticated_member();
        pugi::xml_node env = child(op, "Envelope", ns);
        if (!env)
            invalid("the element Envelope is missing");
        EnvelopeRow e;
        e.account_id = required_text(env, "AccountId", ns);
        // Signing in is not enough: the account id comes from the request, so it must be one this
        // member belongs to before anything is counted or stored under it.
        if (!store.member_in_account(m.id, e.account_id))
            fail(FaultCode::account_lacks_permissions, "This Account lacks sufficient permissions");
        pugi::xml_node docs = child(env, "Documents", ns);
        // A missing Documents element gives a null node here, so it gets the same answer as an
        // empty one.
        pugi::xml_node doc = docs ? child(docs, "Document", ns) : pugi::xml_node();
        if (!doc)
            invalid("the envelope holds no document");
        // The file is kept under the envelope's id alone, so a second document would have no place
        // of its own.
        if (doc.next_sibling(doc.name()))
            invalid("the local service takes one document per envelope");
        pugi::xml_node bytes = child(doc, "PDFBytes", ns);
        if (!bytes)
            invalid("the document has no PDFBytes");
        // The size test that follows has two stages. For 8 characters ending in one "=", the quick
        // bound is 8 / 4 * 3 = 6 bytes while the exact count is 5. With a limit of 5 the quick
        // bound alone would refuse the document, so the exact count decides.
        const std::string_view encoded = document_text(bytes);
        // The quick bound first: counting padding and white space costs a scan.
        if (static_cast<std::int64_t>(encoded.size() / 4 * 3) > settings.max_document_bytes &&
            static_cast<std::int64_t>(base64_decoded_size(encoded)) > settings.max_document_bytes)
            fail(FaultCode::document_too_large, "The document is larger than the limit of " +
                                                    std::to_string(settings.max_document_bytes) +
                                                    " bytes.");
        // Decoded straight into the envelope's file: no decoded copy beside
        // the request text.
        IncomingOriginal pdf = documents.receive();
        // The decoder hands its output to pdf through a reference, so pdf has to be declared
        // before it and stay in place until finish has run.
        Base64Decoder decoder([&pdf](std::string_view bytes) { pdf.write(bytes); });
        // Both calls matter: feed takes the text, and finish reports whether it ended properly. By
        // then some bytes may already have been written to pdf, but it has not been kept under any
        // envelope.
        if (!decoder.feed(encoded) || !decoder.finish())
            invalid("PDFBytes is not Base64");
        // The test needs decoded bytes, so it can only follow the decoder. A document shorter than
        // five bytes gives a shorter substring and is refused as well.
        if (pdf.head().substr(0, 5) != "%PDF-")
            fail(FaultCode::not_a_pdf, "The document is not a PDF file.");
        e.document_name = child_text(doc, "Name", ns).value_or("");
        // Compares the envelopes already stored: with an allowance of 3, a count of 2 lets this
        // one in as the third, and a count of 3 refuses it.
        if (store.envelope_count(e.account_id) >= settings.envelope_allowance)
            fail(FaultCode::envelope_allowance_exceeded,
                 "The envelope allowance for the account has been exceeded.");
        // Recipients may be left out of a draft; send_envelope is where an empty list is refused.
        if (pugi::xml_node recipients = child(env, "Recipients", ns)) {
            int n = 0;
            for (pugi::xml_node r = recipients.first_child(); r; r = r.next_sibling()) {
                // White space, comments and other elements are passed over before n is raised, so
                // n counts recipients and not nodes.
                if (r.type() != pugi::node_element || local_name(r) != "Recipient")
                    continue;
                RecipientRow row;
                ++n;
                // A recipient without an ID gets its position. If the first gives ID 2 and the
                // second gives none, the second also becomes 2 and is refused as a duplicate
                // below. Text that does not start with a number reads as 0 and fails the next
                // check.
                row.id = std::atoi(child_text(r, "ID", ns).value_or(std::to_string(n)).c_str());
                if (row.id <= 0)
                    invalid("a recipient ID must be a positive number");
                row.user_name = required_text(r, "UserName", ns);
                row.email = required_text(r, "Email", ns);
                if (row.email.find('@') == std::string::npos)
                    invalid("\"" + row.email + "\" is not an e-mail address");
                // Signer is the default only when the element is absent. The comparison is exact,
                // so "signer" is refused.
                row.type = child_text(r, "Type", ns).value_or("Signer");
                if (row.type != "Signer" && row.type != "CarbonCopy" && row.type != "Agent" &&
                    row.type != "Editor" && row.type != "Intermediary" &&
                    row.type != "CertifiedDelivery" && row.type != "InPersonSigner")
                    invalid("unknown recipient type \"" + row.type + "\"");
                row.routing_order =
                    std::atoi(child_text(r, "RoutingOrder", ns).value_or("1").c_str());
                row.role_name = child_text(r, "RoleName", ns).value_or("");
                // Compares with the recipients accepted so far, which is enough to find any pair,
                // because the later of the two always meets the earlier one here.
                for (const auto& other : e.recipients)
                    if (other.id == row.id)
                        invalid("two recipients have the ID " + std::to_string(row.id));
                e.recipients.push_back(std::move(row));
            }
        }
        if (pugi::xml_node fields = child(env, "CustomFields", ns)) {
            for (pugi::xml_node f = fields.first_child(); f; f = f.next_sibling()) {
                if (f.type() != pugi::node_element || local_name(f) != "CustomField")
                    continue;
                // Only Name is required. The other values are kept as the text received, with no
                // check of their content, and a missing one becomes an empty string.
                e.custom_fields.push_back({required_text(f, "Name", ns),
                                           child_text(f, "Show", ns).value_or(""),
                                           child_text(f, "Required", ns).value_or(""),
                                           child_text(f, "Value", ns).value_or("")});
            }
        }
        // This id names both the stored file and the row, so it has to be set before keep and
        // insert_envelope.
        e.id = random_guid();
        e.member_id = m.id;
        e.subject = child_text(env, "Subject", ns).value_or("");
        e.email_blurb = child_text(env, "EmailBlurb", ns).value_or("");
        e.signing_location = child_text(env, "SigningLocation", ns).value_or("Online");
        if (e.signing_location != "Online" && e.signing_location != "InPerson")
            invalid("unknown signing location \"" + e.signing_location + "\"");
        e.auto_navigation = parse_bool(child_text(env, "AutoNavigation", ns), true);
        e.envelope_id_stamping = parse_bool(child_text(env, "EnvelopeIdStamping", ns), true);
        e.authoritative_copy = parse_bool(child_text(env, "AuthoritativeCopy", ns), false);
        e.enable_wet_sign = parse_bool(child_text(env, "EnableWetSign", ns), true);
        // The sender's own id of this envelope, kept for SynchEnvelope.
        e.transaction_id = child_text(env, "TransactionID", ns).value_or("");
        // The clock is read once, so the stored creation time and the time given to the answer's
        // status are the same.
        e.created = now_seconds();
        // The file goes first, so a row is not inserted before its document is in place. If the
        // insert throws, the file is forgotten again and the error passes on to the caller
        // unchanged.
        documents.keep(pdf, e.id);
        try {
            store.insert_envelope(e);
        } catch (...) {
            documents.forget(e.id);
            throw;
        }
        Xml x;
        x.open("CreateEnvelopeResult")
            .raw(envelope_status_xml(e, m, e.created))
            .close("CreateEnvelopeResult");
        return ok_answer("CreateEnvelope", ns, x.take());
    }

    // Turns a draft into a sent envelope. The account, the state and the recipients are all
    // checked before mark_sent, so a refusal leaves the envelope as it was.
    SoapAnswer send_envelope() const {
        Member m = authenticated_member();
        std::string id = required_text(op, "EnvelopeId", ns);
        std::string account = required_text(op, "AccountId", ns);
        EnvelopeRow e = owned_envelope(m, id);
        // The member may own the envelope while naming a different account; that is answered as an
        // envelope not found, without saying that it exists elsewhere.
        if (e.account_id != account)
            fail(FaultCode::unknown_envelope,
                 "The specified envelope was not found in this account.");
        if (e.status != "Created")
            fail(FaultCode::wrong_envelope_state,
                 "The envelope is not in a state that allows this operation.");
        if (e.recipients.empty())
            fail(FaultCode::wrong_envelope_state, "An envelope without recipients cannot be sent.");
        std::int64_t now = now_seconds();
        store.mark_sent(e.id, now);
        // Reads the row again, because e was loaded before mark_sent and the answer has to show
        // the stored state after it.
        e = *store.find_envelope(e.id);
        Xml x;
        x.open("SendEnvelopeResult")
            .raw(envelope_status_xml(e, m, now))
            .close("SendEnvelopeResult");
        return ok_answer("SendEnvelope", ns, x.take());
    }

    // Mints a token for a draft and returns the address that carries it. The return address is
    // stored with the token and does not appear in the URL.
    SoapAnswer request_sender_token() const {
        Member m = authenticated_member();
        std::string id = required_text(op, "EnvelopeID", ns);
        std::string account = required_text(op, "AccountID", ns);
        std::string return_url = required_text(op, "ReturnURL", ns);
        EnvelopeRow e = owned_envelope(m, id);
        if (e.account_id != account)
            fail(FaultCode::unknown_envelope,
                 "The specified envelope was not found in this account.");
        if (e.status != "Created")
            fail(FaultCode::wrong_envelope_state,
                 "Only a draft envelope can be opened in the sender console.");
        TokenRow t;
        t.kind = TokenKind::sender;
        t.envelope_id = e.id;
        t.member_id = m.id;
        // The nested braces make a JSON object with the one key ReturnURL, the same shape that the
        // recipient token builds element by element.
        t.urls = {{"ReturnURL", return_url}};
        std::string token = mint_token(std::move(t));
        std::string url = base() + "/Member/StartInSession.aspx?StartConsole=1&t=" + token +
                          "&DocuEnvelope=" + e.id + "&send=1";
        Xml x;
        x.leaf("RequestSenderTokenResult", url);
        return ok_answer("RequestSenderToken", ns, x.take());
    }

    // Mints a token for one recipient of an envelope, found by e-mail address and user name
    // together. The assertion's method and instant must be present, but their values are not used.
    SoapAnswer request_recipient_token() const {
        Member m = authenticated_member();
        std::string id = required_text(op, "EnvelopeID", ns);
        std::string user_name = required_text(op, "Username", ns);
        std::string email = required_text(op, "Email", ns);
        pugi::xml_node assertion = child(op, "AuthenticationAssertion", ns);
        if (!assertion)
            invalid("the element AuthenticationAssertion is missing");
        (void)required_text(assertion, "AuthenticationMethod", ns);
        (void)required_text(assertion, "AuthenticationInstant", ns);
        pugi::xml_node urls = child(op, "ClientURLs", ns);
        if (!urls)
            invalid("the element ClientURLs is missing");
        EnvelopeRow e = owned_envelope(m, id);
        // Embedded signing works only once the envelope has been sent; a
        // completed one opens for viewing.
        if (e.status != "Sent" && e.status != "Completed")
            fail(FaultCode::wrong_envelope_state,
                 "The envelope is not in a state that allows this operation.");
        // Points into e.recipients, so that list must not change until the token has been filled.
        // The loop does not stop at a match: if two recipients share the name and address, the
        // later one is taken.
        const RecipientRow* recipient = nullptr;
        for (const auto& r : e.recipients)
            if (iequals(r.email, email) && r.user_name == user_name)
                recipient = &r;
        if (!recipient)
            fail(FaultCode::not_a_recipient,
                 "The specified recipient is not a recipient of this envelope.");
        TokenRow t;
        t.kind = TokenKind::recipient;
        t.envelope_id = e.id;
        t.member_id = m.id;
        // Takes the spelling stored with the envelope, which can differ from the request's because
        // the address is compared through iequals.
        t.email = recipient->email;
        t.user_name = recipient->user_name;
        // Starts as an empty object, so a ClientURLs element without children still stores an
        // object and not null.
        t.urls = nlohmann::json::object();
        // Keeps each child element under its local name, whatever that is. A repeated name
        // overwrites the earlier value, and an element without text gives an empty string.
        for (pugi::xml_node u = urls.first_child(); u; u = u.next_sibling())
            if (u.type() == pugi::node_element)
                t.urls[std::string(local_name(u))] = u.text().get();
        std::string token = mint_token(std::move(t));
        Xml x;
        x.leaf("RequestRecipientTokenResult", base() + "/Signing/StartInSession.aspx?t=" + token);
        return ok_answer("RequestRecipientToken", ns, x.take());
    }

    // Mints a console token that may lead to one envelope. An absent GoToEnvelopeID and an empty
    // one are treated alike: the ownership check is skipped and the URL carries no envelope.
    SoapAnswer get_authentication_token() const {
        // The member console is opened for the member, not through an
        // integration: the client names the member by e-mail address alone.
        Member m = authenticated_member(UserNameForm::bare_email_allowed);
        std::string id = child_text(op, "GoToEnvelopeID", ns).value_or("");
        // Called for its check alone; the row it returns is not needed.
        if (!id.empty())
            owned_envelope(m, id);
        TokenRow t;
        t.kind = TokenKind::console;
        t.envelope_id = id;
        t.member_id = m.id;
        t.urls = nlohmann::json::object();
        std::string token = mint_token(std::move(t));
        std::string url = base() + "/Member/StartInSession.aspx?t=" + token;
        if (!id.empty())
            url += "&DocuEnvelope=" + id;
        Xml x;
        x.leaf("GetAuthenticationTokenResult", url);
        return ok_answer("GetAuthenticationToken", ns, x.take());
    }
};

} // namespace

// The free functions are the way in from outside, since the struct is local to this source. Each
// builds an EnvelopeSending from the caller's context for the length of one call.
SoapAnswer create_envelope(const ExchangeContext& x) {
    return EnvelopeSending{x}.create_envelope();
}

SoapAnswer send_envelope(const ExchangeContext& x) {
    return EnvelopeSending{x}.send_envelope();
}

SoapAnswer request_sender_token(const ExchangeContext& x) {
    return EnvelopeSending{x}.request_sender_token();
}

SoapAnswer request_recipient_token(const ExchangeContext& x) {
    return EnvelopeSending{x}.request_recipient_token();
}

SoapAnswer get_authentication_token(const ExchangeContext& x) {
    return EnvelopeSending{x}.get_authentication_token();
}

} // namespace sim::soap
