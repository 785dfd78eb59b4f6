// The API operations that tell an envelope's status and hand out its
// document: RequestStatusEx, RequestPDF, RequestPDFWithCert,
// RequestDocumentPDFs(Ex) and RequestEnvelope. Each document goes into the
// answer as a file whose Base64 is written while the answer is sent.
#include "soap_exchange.h"
#include "util.h"

namespace sim::soap {
namespace {

struct DocumentRequests : ExchangeContext {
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
};

} // namespace

SoapAnswer request_status_ex(const ExchangeContext& x) {
    return DocumentRequests{x}.request_status_ex();
}

SoapAnswer request_pdf(const ExchangeContext& x) {
    return DocumentRequests{x}.request_pdf();
}

SoapAnswer request_pdf_with_cert(const ExchangeContext& x) {
    return DocumentRequests{x}.request_pdf_with_cert();
}

SoapAnswer request_document_pdfs(const ExchangeContext& x) {
    return DocumentRequests{x}.request_document_pdfs();
}

SoapAnswer request_document_pdfs_ex(const ExchangeContext& x) {
    return DocumentRequests{x}.request_document_pdfs_ex();
}

SoapAnswer request_envelope(const ExchangeContext& x) {
    return DocumentRequests{x}.request_envelope();
}

} // namespace sim::soap
