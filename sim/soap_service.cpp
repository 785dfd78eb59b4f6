#include "soap_service.h"

#include "private_files.h"
#include "soap_exchange.h"
#include "util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <pugixml.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
using namespace soap;

std::string soap_envelope(std::string_view body_content) {
    std::string out;
    out.reserve(body_content.size() + kEnvelopeHead.size() + kEnvelopeTail.size());
    out += kEnvelopeHead;
    out += body_content;
    out += kEnvelopeTail;
    return out;
}

std::uint64_t base64_length(std::uint64_t size) {
    return (size + 2) / 3 * 4;
}

std::uint64_t SoapAnswer::length() const {
    std::uint64_t total = body.size();
    for (const auto& f : files)
        total += base64_length(f.size);
    return total;
}

std::string SoapAnswer::piece(std::uint64_t offset, std::size_t max) const {
    std::string out;
    std::uint64_t pos = 0;   // where the current part starts in the whole answer
    std::size_t body_at = 0; // and in the body
    for (std::size_t i = 0; i <= files.size() && out.size() < max; ++i) {
        const std::size_t text_end =
            i < files.size() ? std::max(files[i].at, body_at) : body.size();
        const std::uint64_t text_size = text_end - body_at;
        if (offset < pos + text_size) {
            const std::uint64_t start = offset - pos;
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(text_size - start, max - out.size()));
            out.append(body, body_at + static_cast<std::size_t>(start), n);
            offset += n;
        }
        pos += text_size;
        body_at = text_end;
        if (i == files.size() || out.size() >= max)
            break;
        const InlinedFile& f = files[i];
        const std::uint64_t encoded = base64_length(f.size);
        if (offset < pos + encoded) {
            const std::uint64_t k = offset - pos;
            const std::uint64_t want = std::min<std::uint64_t>(encoded - k, max - out.size());
            const std::uint64_t first_quad = k / 4;
            const std::uint64_t quads = (k + want + 3) / 4 - first_quad;
            const std::uint64_t from = first_quad * 3;
            const std::size_t bytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(quads * 3, f.size - from));
            std::string raw(bytes, '\0');
            // Read by position: the answer keeps no reading state of its own.
            std::size_t got = 0;
            while (got < bytes) {
                const ssize_t n = ::pread(::fileno(f.file.get()), raw.data() + got, bytes - got,
                                          static_cast<off_t>(from + got));
                if (n <= 0)
                    throw std::runtime_error("a document file ended early");
                got += static_cast<std::size_t>(n);
            }
            std::string text(4 * ((bytes + 2) / 3) + 1, '\0');
            const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                reinterpret_cast<const unsigned char*>(raw.data()),
                                                static_cast<int>(bytes));
            out.append(text, static_cast<std::size_t>(k % 4),
                       std::min<std::size_t>(static_cast<std::size_t>(want),
                                             static_cast<std::size_t>(written) - k % 4));
            offset += want;
        }
        pos += encoded;
    }
    return out;
}

std::string SoapAnswer::text() const {
    return piece(0, static_cast<std::size_t>(length()));
}

const char* fault_code_text(FaultCode code) {
    switch (code) {
    case FaultCode::wrong_credentials:
        return "1";
    case FaultCode::unknown_member:
        return "2";
    case FaultCode::unknown_integrator_key:
        return "3";
    case FaultCode::invalid_request:
        return "4";
    case FaultCode::unknown_action:
        return "5";
    case FaultCode::account_lacks_permissions:
        return "111";
    case FaultCode::envelope_allowance_exceeded:
        return "120";
    case FaultCode::document_too_large:
        return "121";
    case FaultCode::not_a_pdf:
        return "122";
    case FaultCode::unknown_envelope:
        return "130";
    case FaultCode::wrong_envelope_state:
        return "131";
    case FaultCode::not_a_recipient:
        return "132";
    case FaultCode::not_sender_or_recipient:
        return "133";
    case FaultCode::not_sender:
        return "134";
    case FaultCode::partner_authentication_failed:
        return "140";
    case FaultCode::distributor_credentials:
        return "141";
    case FaultCode::login_user_unknown:
        return "User_Does_Not_Exist_In_System";
    case FaultCode::login_authentication_failed:
        return "User_Authentication_Failed";
    case FaultCode::server_error:
        return "500";
    }
    return "500";
}

SoapAnswer soap_fault(std::string_view faultcode, FaultCode code, std::string_view reason,
                      std::string_view reason_attributes) {
    const std::string error_code = fault_code_text(code);
    std::string detail_ns = std::string(" xmlns=\"") + kApiNs + "\"";
    std::string extra = reason_attributes.empty() ? "" : " " + std::string(reason_attributes);
    std::string body = "<soap:Fault><faultcode>" + xml_escape(faultcode) +
                       "</faultcode><faultstring>" + xml_escape(reason) +
                       "</faultstring><detail><ErrorCode" + detail_ns + ">" +
                       xml_escape(error_code) + "</ErrorCode><ErrorReason" + detail_ns + extra +
                       ">" + xml_escape(reason) + "</ErrorReason></detail></soap:Fault>";
    return SoapAnswer{500, soap_envelope(body), error_code};
}

const char* endpoint_namespace(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::credential:
        return kCredentialNs;
    case Endpoint::api:
        return kApiNs;
    case Endpoint::account_management:
        return kAccountNs;
    }
    return kApiNs;
}

SoapService::SoapService(Store& store, EnvelopeDocuments& documents, const SimSettings& settings,
                         std::string mailbox_dir)
    : m_store(store), m_documents(documents), m_settings(settings),
      m_mailbox_dir(std::move(mailbox_dir)) {}

namespace {

/// Everything one request needs while it is answered.
struct Exchange : ExchangeContext {
    // The operations on lists of envelopes and on sent ones (envelope_operations.cpp).
    SoapAnswer request_statuses_ex() const { return soap::request_statuses_ex(*this); }
    SoapAnswer request_status_changes() const { return soap::request_status_changes(*this); }
    SoapAnswer void_envelope() const { return soap::void_envelope(*this); }
    SoapAnswer correct_and_resend_envelope() const {
        return soap::correct_and_resend_envelope(*this);
    }
    SoapAnswer synch_envelope() const { return soap::synch_envelope(*this); }

    /// Whether the envelope's documents are the completed ones.
    static bool documents_completed(const EnvelopeRow& e) {
        return e.status == "Completed" && !still_processing(e, now_milliseconds());
    }

    /// The completed form of a completed envelope, made now when it is
    /// missing (an envelope completed by an older version of the service).
    /// A completed envelope without its completed document is a failure of
    /// the service, never answered with the unsigned copy.
    std::string completed_file(const EnvelopeRow& e, CompletedKind kind) const {
        if (auto made = documents.completed(e.id, kind))
            return *made;
        try {
            const Member sender = store.find_member_by_id(e.member_id).value_or(Member{});
            documents.complete_if_missing(completion_facts(e, &sender, 0, e.completed, {}));
        } catch (const std::exception& failure) {
            fail(FaultCode::server_error,
                 std::string("The envelope's completed document could not be made: ") +
                     failure.what(),
                 "soap:Server");
        }
        if (auto made = documents.completed(e.id, kind))
            return *made;
        fail(FaultCode::server_error, "The envelope's completed document could not be made.",
             "soap:Server");
    }

    /// The file a document request answers with: the completed form once
    /// the envelope is completed and processed, the unsigned original
    /// before; none for a draft.
    std::optional<std::string> document_file(const EnvelopeRow& e, CompletedKind kind) const {
        if (e.status == "Created")
            return std::nullopt;
        if (documents_completed(e))
            return completed_file(e, kind);
        return documents.original(e.id);
    }

    SoapAnswer envelope_pdf(const std::string& operation, CompletedKind kind) const {
        Member m = authenticated_member();
        EnvelopeRow e = party_envelope(m, required_text(op, "EnvelopeID", ns));
        const std::string result = operation + "Result";
        ResultWithFiles r;
        r.x.open(result).leaf("EnvelopeID", e.id);
        if (auto file = document_file(e, kind)) {
            r.x.open("PDFBytes");
            r.file(*file);
            r.x.close("PDFBytes");
        }
        r.x.close(result);
        return r.answer(operation, ns);
    }

    SoapAnswer request_pdf() const { return envelope_pdf("RequestPDF", CompletedKind::combined); }

    SoapAnswer request_pdf_with_cert() const {
        // Required by the WSDL; a watermark marks documents not yet
        // completed, which this service hands out as they are.
        auto watermark = child_text(op, "AddWaterMark", ns);
        if (!watermark)
            invalid("the element AddWaterMark is missing");
        (void)parse_bool(watermark, false);
        return envelope_pdf("RequestPDFWithCert", CompletedKind::with_certificate);
    }

    SoapAnswer document_pdfs(const std::string& operation, bool ex) const {
        Member m = authenticated_member();
        EnvelopeRow e = party_envelope(m, required_text(op, "EnvelopeID", ns));
        const std::string result = operation + "Result";
        ResultWithFiles r;
        r.x.open(result).leaf("EnvelopeId", e.id).open("DocumentPDF");
        // A draft's document has neither name nor bytes, as DocuSign's rules say.
        if (auto file = document_file(e, CompletedKind::combined)) {
            r.x.leaf("Name", e.document_name).open("PDFBytes");
            r.file(*file);
            r.x.close("PDFBytes");
        }
        if (ex)
            r.x.leaf("DocumentID", "1").leaf("DocumentType", "CONTENT");
        r.x.close("DocumentPDF");
        // The certificate of completion comes with the documents once there is one.
        if (documents_completed(e)) {
            r.x.open("DocumentPDF").leaf("Name", "Summary").open("PDFBytes");
            r.file(completed_file(e, CompletedKind::summary));
            r.x.close("PDFBytes");
            if (ex)
                r.x.leaf("DocumentType", "SUMMARY");
            r.x.close("DocumentPDF");
        }
        r.x.close(result);
        return r.answer(operation, ns);
    }

    SoapAnswer request_document_pdfs() const { return document_pdfs("RequestDocumentPDFs", false); }
    SoapAnswer request_document_pdfs_ex() const {
        return document_pdfs("RequestDocumentPDFsEx", true);
    }

    SoapAnswer request_status_ex() const {
        Member m = authenticated_member();
        EnvelopeRow e = party_envelope(m, required_text(op, "EnvelopeID", ns));
        const Member sender = store.find_member_by_id(e.member_id).value_or(Member{});
        Xml x;
        x.open("RequestStatusExResult")
            .raw(envelope_status_xml(e, sender, now_seconds()))
            .close("RequestStatusExResult");
        return ok_answer("RequestStatusEx", ns, x.take());
    }

    SoapAnswer login() const {
        UsernameToken t = read_username_token(envelope);
        std::string api_user = after_integrator_key(t.username);
        if (api_user != settings.api_user || t.password != settings.api_password)
            fail(FaultCode::wrong_credentials, "The API user name and password did not match.");
        std::string email = child_text(op, "Email", ns).value_or("");
        std::string password = child_text(op, "Password", ns).value_or("");
        auto member = store.find_member(email);
        std::optional<FaultCode> error;
        std::string message;
        if (!member || !member->activated) {
            error = FaultCode::login_user_unknown;
            message = "The specified user does not exist or has not been activated.";
        } else if (!store.check_password(member->id, password)) {
            error = FaultCode::login_authentication_failed;
            message = "The user name and password did not match.";
        }
        Xml x;
        x.open("LoginResult");
        if (error) {
            if (settings.wrong_password_as_fault)
                fail(*error, message);
            x.leaf("Success", "false")
                .leaf("ErrorCode", fault_code_text(*error))
                .leaf("AuthenticationMessage", message);
            x.close("LoginResult");
            SoapAnswer a = ok_answer("Login", ns, x.take());
            a.error_code = fault_code_text(*error);
            return a;
        }
        x.leaf("Success", "true")
            .leaf("ErrorCode", "Success")
            .leaf("AuthenticationMessage", "Successful authentication")
            .open("Accounts");
        for (const auto& account : store.accounts_of(member->id))
            x.open("Account")
                .leaf("AccountID", account.id)
                .leaf("AccountName", account.name)
                .leaf("UserID", member->id)
                .leaf("UserName", member->user_name)
                .leaf("Email", member->email)
                .leaf("BaseUrl", base() + "/api/3.0/api.asmx")
                .close("Account");
        x.close("Accounts").close("LoginResult");
        return ok_answer("Login", ns, x.take());
    }

    SoapAnswer create_envelope() const {
        Member m = authenticated_member();
        pugi::xml_node env = child(op, "Envelope", ns);
        if (!env)
            invalid("the element Envelope is missing");
        EnvelopeRow e;
        e.account_id = required_text(env, "AccountId", ns);
        if (!store.member_in_account(m.id, e.account_id))
            fail(FaultCode::account_lacks_permissions, "This Account lacks sufficient permissions");
        pugi::xml_node docs = child(env, "Documents", ns);
        pugi::xml_node doc = docs ? child(docs, "Document", ns) : pugi::xml_node();
        if (!doc)
            invalid("the envelope holds no document");
        if (doc.next_sibling(doc.name()))
            invalid("the local service takes one document per envelope");
        pugi::xml_node bytes = child(doc, "PDFBytes", ns);
        if (!bytes)
            invalid("the document has no PDFBytes");
        std::string_view encoded = bytes.text().get();
        // The quick bound first: counting padding and white space costs a scan.
        if (static_cast<std::int64_t>(encoded.size() / 4 * 3) > settings.max_document_bytes &&
            static_cast<std::int64_t>(base64_decoded_size(encoded)) > settings.max_document_bytes)
            fail(FaultCode::document_too_large, "The document is larger than the limit of " +
                                                    std::to_string(settings.max_document_bytes) +
                                                    " bytes.");
        // Decoded straight into the envelope's file: no decoded copy beside
        // the request text.
        IncomingOriginal pdf = documents.receive();
        Base64Decoder decoder([&pdf](std::string_view bytes) { pdf.write(bytes); });
        if (!decoder.feed(encoded) || !decoder.finish())
            invalid("PDFBytes is not Base64");
        if (pdf.head().substr(0, 5) != "%PDF-")
            fail(FaultCode::not_a_pdf, "The document is not a PDF file.");
        e.document_name = child_text(doc, "Name", ns).value_or("");
        if (store.envelope_count(e.account_id) >= settings.envelope_allowance)
            fail(FaultCode::envelope_allowance_exceeded,
                 "The envelope allowance for the account has been exceeded.");
        if (pugi::xml_node recipients = child(env, "Recipients", ns)) {
            int n = 0;
            for (pugi::xml_node r = recipients.first_child(); r; r = r.next_sibling()) {
                if (r.type() != pugi::node_element || local_name(r) != "Recipient")
                    continue;
                RecipientRow row;
                ++n;
                row.id = std::atoi(child_text(r, "ID", ns).value_or(std::to_string(n)).c_str());
                if (row.id <= 0)
                    invalid("a recipient ID must be a positive number");
                row.user_name = required_text(r, "UserName", ns);
                row.email = required_text(r, "Email", ns);
                if (row.email.find('@') == std::string::npos)
                    invalid("\"" + row.email + "\" is not an e-mail address");
                row.type = child_text(r, "Type", ns).value_or("Signer");
                if (row.type != "Signer" && row.type != "CarbonCopy" && row.type != "Agent" &&
                    row.type != "Editor" && row.type != "Intermediary" &&
                    row.type != "CertifiedDelivery" && row.type != "InPersonSigner")
                    invalid("unknown recipient type \"" + row.type + "\"");
                row.routing_order =
                    std::atoi(child_text(r, "RoutingOrder", ns).value_or("1").c_str());
                row.role_name = child_text(r, "RoleName", ns).value_or("");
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
                e.custom_fields.push_back({required_text(f, "Name", ns),
                                           child_text(f, "Show", ns).value_or(""),
                                           child_text(f, "Required", ns).value_or(""),
                                           child_text(f, "Value", ns).value_or("")});
            }
        }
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
        e.created = now_seconds();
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

    SoapAnswer send_envelope() const {
        Member m = authenticated_member();
        std::string id = required_text(op, "EnvelopeId", ns);
        std::string account = required_text(op, "AccountId", ns);
        EnvelopeRow e = owned_envelope(m, id);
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
        e = *store.find_envelope(e.id);
        Xml x;
        x.open("SendEnvelopeResult")
            .raw(envelope_status_xml(e, m, now))
            .close("SendEnvelopeResult");
        return ok_answer("SendEnvelope", ns, x.take());
    }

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
        t.urls = {{"ReturnURL", return_url}};
        std::string token = mint_token(std::move(t));
        std::string url = base() + "/Member/StartInSession.aspx?StartConsole=1&t=" + token +
                          "&DocuEnvelope=" + e.id + "&send=1";
        Xml x;
        x.leaf("RequestSenderTokenResult", url);
        return ok_answer("RequestSenderToken", ns, x.take());
    }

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
        t.email = recipient->email;
        t.user_name = recipient->user_name;
        t.urls = nlohmann::json::object();
        for (pugi::xml_node u = urls.first_child(); u; u = u.next_sibling())
            if (u.type() == pugi::node_element)
                t.urls[std::string(local_name(u))] = u.text().get();
        std::string token = mint_token(std::move(t));
        Xml x;
        x.leaf("RequestRecipientTokenResult", base() + "/Signing/StartInSession.aspx?t=" + token);
        return ok_answer("RequestRecipientToken", ns, x.take());
    }

    SoapAnswer request_envelope() const {
        Member m = authenticated_member();
        std::string id = required_text(op, "EnvelopeID", ns);
        bool include_bytes = parse_bool(child_text(op, "IncludeDocumentBytes", ns), false);
        EnvelopeRow e = owned_envelope(m, id);
        ResultWithFiles r;
        Xml& x = r.x;
        x.open("RequestEnvelopeResult").leaf("AccountId", e.account_id).open("Documents");
        x.open("Document").leaf("ID", "1").leaf("Name", e.document_name);
        if (include_bytes) {
            x.open("PDFBytes");
            if (auto file = documents.original(e.id))
                r.file(*file);
            x.close("PDFBytes");
        }
        x.close("Document").close("Documents");
        if (!e.recipients.empty()) {
            x.open("Recipients");
            for (const auto& r : e.recipients)
                x.open("Recipient")
                    .leaf("ID", std::to_string(r.id))
                    .leaf("UserName", r.user_name)
                    .leaf("SignerName", r.user_name)
                    .leaf("Email", r.email)
                    .leaf("Type", r.type)
                    .nil("AccessCode")
                    .leaf("RequireIDLookup", "false")
                    .leaf("RoutingOrder", std::to_string(r.routing_order))
                    .leaf("RoleName", r.role_name)
                    .close("Recipient");
            x.close("Recipients");
        }
        x.leaf("Subject", e.subject)
            .leaf("EmailBlurb", e.email_blurb)
            .leaf("SigningLocation", e.signing_location)
            .leaf("AutoNavigation", bool_text(e.auto_navigation))
            .leaf("EnvelopeIdStamping", bool_text(e.envelope_id_stamping))
            .leaf("AuthoritativeCopy", bool_text(e.authoritative_copy))
            .leaf("EnableWetSign", bool_text(e.enable_wet_sign))
            .close("RequestEnvelopeResult");
        return r.answer("RequestEnvelope", ns);
    }

    SoapAnswer get_authentication_token() const {
        // The member console is opened for the member, not through an
        // integration: the client names the member by e-mail address alone.
        Member m = authenticated_member(UserNameForm::bare_email_allowed);
        std::string id = child_text(op, "GoToEnvelopeID", ns).value_or("");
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

    SoapAnswer new_account_refusal(const char* code, const std::string& description) const {
        Xml x;
        x.open("NewAccountResult")
            .leaf("Success", "false")
            .open("Error")
            .leaf("ErrorCode", code)
            .leaf("Description", description)
            .close("Error")
            .close("NewAccountResult");
        SoapAnswer a = ok_answer("NewAccount", ns, x.take());
        a.error_code = code;
        return a;
    }

    SoapAnswer new_account() const {
        // The distributor proves itself with a header and with body fields.
        pugi::xml_document creds;
        std::string header(docusign_authentication);
        if (header.empty() || !creds.load_buffer(header.data(), header.size()))
            fail(FaultCode::partner_authentication_failed,
                 "Partner authentication failed: no valid X-DocuSign-Authentication header.");
        pugi::xml_node c = creds.child("DocuSignCredentials");
        std::string key = settings.integrator_key;
        if (key.size() > 2 && key.front() == '[' && key.back() == ']')
            key = key.substr(1, key.size() - 2);
        if (!c || std::string(c.child_value("Username")) != settings.account_api_user ||
            std::string(c.child_value("Password")) != settings.api_password)
            fail(FaultCode::partner_authentication_failed, "Partner authentication failed.");
        if (std::string(c.child_value("IntegratorKey")) != key)
            fail(FaultCode::unknown_integrator_key,
                 "The specified integration key was not found or is disabled");
        auto code = child_text(op, "DistributorCode", ns);
        auto password = child_text(op, "DistributorPassword", ns);
        if (!code || !password || *code != settings.distributor_code ||
            *password != settings.distributor_password)
            fail(FaultCode::distributor_credentials,
                 "The distributor code or password is not valid.");
        pugi::xml_node member = child(op, "Member", ns);
        if (!member)
            invalid("the element Member is missing");
        std::string email = child_text(member, "MemberEmailAddress", ns).value_or("");
        std::string user_name = child_text(member, "MemberUserName", ns).value_or("");
        std::string member_password = child_text(member, "MemberPassword", ns).value_or("");
        std::string account_name = child_text(op, "AccountName", ns).value_or("");
        auto at = email.find('@');
        if (at == std::string::npos || at == 0 || at + 1 >= email.size() ||
            email.find_first_of(" \t\r\n<>") != std::string::npos)
            return new_account_refusal("Invalid_Member_Email", "The e-mail address is not valid.");
        if (user_name.empty())
            return new_account_refusal("Invalid_Member_User_Name", "The user name is empty.");
        if (member_password.empty())
            return new_account_refusal("Member_Password_Blank", "The password is empty.");
        if (auto existing = store.find_member(email)) {
            if (!existing->activated)
                return new_account_refusal("Member_Email_And_User_Name_Awaiting_Activation",
                                           "The member is awaiting activation.");
            return new_account_refusal("Member_Email_And_User_Name_Already_Exists_For_This_Account",
                                       "The member already exists.");
        }
        NewAccountRow row = store.create_pending_account(
            account_name.empty() ? email : account_name, email, user_name, member_password);
        write_activation_mail(email, user_name, row.activation_code);
        Xml x;
        x.open("NewAccountResult")
            .leaf("AccountId", row.account_id)
            .leaf("SiteId", "1")
            .leaf("UserId", row.member_id)
            .leaf("MembershipId", row.membership_id)
            // An opaque value: nothing derived from the password leaves the service.
            .leaf("EncryptedPassword", base64_encode(random_hex(32)))
            .leaf("Success", "true")
            .close("NewAccountResult");
        return ok_answer("NewAccount", ns, x.take());
    }

    void write_activation_mail(const std::string& email, const std::string& user_name,
                               const std::string& code) const {
        namespace fs = std::filesystem;
        make_private_dir(mailbox_dir);
        // The file is named by the code this service made, never by the
        // address a client sent. The link is its reader's alone.
        fs::path file = fs::path(mailbox_dir) / ("activation-" + code + ".txt");
        write_private_file(
            file.string(),
            "To: " + email + "\r\n" + "Subject: Activate your DocuSign account\r\n\r\n" + "Hello " +
                user_name + ",\r\n\r\n" + "please activate your account by opening this link:\r\n" +
                "http://127.0.0.1:" + std::to_string(address.return_port) +
                "/activate?code=" + code + "\r\n");
    }
};

/// Every operation the service offers: its name (that of its request
/// element, and the last part of its SOAPAction), its endpoint and its answer.
struct Operation {
    std::string_view name;
    Endpoint endpoint;
    SoapAnswer (Exchange::*answer)() const;
};

constexpr Operation kOperations[] = {
    {"Login", Endpoint::credential, &Exchange::login},
    {"NewAccount", Endpoint::account_management, &Exchange::new_account},
    {"CreateEnvelope", Endpoint::api, &Exchange::create_envelope},
    {"SendEnvelope", Endpoint::api, &Exchange::send_envelope},
    {"RequestSenderToken", Endpoint::api, &Exchange::request_sender_token},
    {"RequestRecipientToken", Endpoint::api, &Exchange::request_recipient_token},
    {"RequestEnvelope", Endpoint::api, &Exchange::request_envelope},
    {"GetAuthenticationToken", Endpoint::api, &Exchange::get_authentication_token},
    {"RequestStatusEx", Endpoint::api, &Exchange::request_status_ex},
    {"RequestPDF", Endpoint::api, &Exchange::request_pdf},
    {"RequestPDFWithCert", Endpoint::api, &Exchange::request_pdf_with_cert},
    {"RequestDocumentPDFs", Endpoint::api, &Exchange::request_document_pdfs},
    {"RequestDocumentPDFsEx", Endpoint::api, &Exchange::request_document_pdfs_ex},
    {"RequestStatusesEx", Endpoint::api, &Exchange::request_statuses_ex},
    {"RequestStatusChanges", Endpoint::api, &Exchange::request_status_changes},
    {"VoidEnvelope", Endpoint::api, &Exchange::void_envelope},
    {"CorrectAndResendEnvelope", Endpoint::api, &Exchange::correct_and_resend_envelope},
    {"SynchEnvelope", Endpoint::api, &Exchange::synch_envelope},
};

/// Whether `uri` is the SOAPAction of `operation` on its endpoint. The API's
/// published WSDL declares its actions under the namespace itself (`http`);
/// the plug-in sends them under `https`. Both are taken.
bool is_action_of(const Operation& operation, std::string_view uri) {
    auto is = [&](std::string_view base, std::string_view separator) {
        return uri.size() == base.size() + separator.size() + operation.name.size() &&
               uri.starts_with(base) && uri.substr(base.size()).starts_with(separator) &&
               uri.ends_with(operation.name);
    };
    switch (operation.endpoint) {
    case Endpoint::credential:
        return is(kCredentialNs, "/");
    case Endpoint::account_management:
        return is(kAccountNs, "/");
    case Endpoint::api:
        return is(kApiActionBase, "") || is(kApiNs, "/");
    }
    return false;
}

const Operation* find_operation(Endpoint endpoint, std::string_view soap_action) {
    // SOAP 1.1 quotes the action URI; the client sends it quoted.
    if (soap_action.size() < 2 || soap_action.front() != '"' || soap_action.back() != '"')
        return nullptr;
    std::string_view uri = soap_action.substr(1, soap_action.size() - 2);
    for (const Operation& op : kOperations)
        if (op.endpoint == endpoint && is_action_of(op, uri))
            return &op;
    return nullptr;
}

} // namespace

std::string SoapService::operation_for(Endpoint endpoint, std::string_view soap_action) {
    const Operation* op = find_operation(endpoint, soap_action);
    return op ? std::string(op->name) : std::string();
}

std::string SoapService::response_name(std::string_view operation) {
    return std::string(operation) + "Response";
}

SoapAnswer SoapService::handle(Endpoint endpoint, std::string_view soap_action,
                               std::string_view content_type,
                               std::string_view docusign_authentication, std::string& body) {
    try {
        const Operation* operation_entry = find_operation(endpoint, soap_action);
        if (!operation_entry)
            fail(FaultCode::unknown_action,
                 "Server did not recognize the value of HTTP Header SOAPAction: " +
                     std::string(soap_action) + ".");
        const std::string operation(operation_entry->name);
        if (content_type.substr(0, 8) != "text/xml")
            fail(FaultCode::invalid_request,
                 "The request is not valid: SOAP 1.1 requests are text/xml.");
        pugi::xml_document doc;
        // pugixml expands only the predefined entities and never loads external
        // ones. The DOCTYPE is kept as a node only so it can be refused below.
        auto parsed = doc.load_buffer_inplace(body.data(), body.size(),
                                              pugi::parse_default | pugi::parse_doctype);
        if (!parsed)
            invalid(std::string("the body is not well-formed XML (") + parsed.description() + ")");
        for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_doctype)
                invalid("a DOCTYPE is not allowed");
        pugi::xml_node envelope = doc.document_element();
        if (local_name(envelope) != "Envelope" || namespace_of(envelope) != kSoapNs)
            invalid("the document is not a SOAP 1.1 envelope");
        pugi::xml_node soap_body = child(envelope, "Body", kSoapNs);
        if (!soap_body)
            invalid("the envelope has no Body");
        std::string ns = endpoint_namespace(endpoint);
        pugi::xml_node op;
        for (pugi::xml_node c = soap_body.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) {
                op = c;
                break;
            }
        if (!op || local_name(op) != operation || namespace_of(op) != ns)
            invalid("the body does not hold the element " + operation + " in the namespace " + ns);
        if (endpoint == Endpoint::account_management &&
            child(envelope, "Header", kSoapNs).first_child())
            invalid("NewAccount takes no SOAP header");
        Exchange x{{m_store, m_documents, m_settings, m_address, m_mailbox_dir, envelope, op, ns,
                    docusign_authentication}};
        return (x.*operation_entry->answer)();
    } catch (const Failure& f) {
        return soap_fault(f.faultcode, f.code, f.reason);
    } catch (const std::exception& e) {
        return soap_fault("soap:Server", FaultCode::server_error,
                          std::string("Internal error: ") + e.what());
    }
}

} // namespace sim
