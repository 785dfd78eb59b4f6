// The completed document of an envelope, as the service makes it when its
// last signer finishes: the original's bytes unchanged as the first bytes of
// the file, then one incremental update that draws each signer's mark into
// its page's content, stamps "DocuSign Envelope ID: <ID>" at the top left of
// every page (when the envelope asks for it), for the combined form with the
// certificate adds the "Certificate Of Completion" as the last page, and
// seals the whole file with one PDF signature.
//
// qpdf reads the original (lazily, from the file: a large image is never
// read); the update's objects are written here, each changed object as qpdf
// unparses it, so nothing of the original is rewritten.
#pragma once

#include "pdf_seal.h"
#include "signature_mark.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

/// A document that cannot be completed (unreadable, encrypted, no pages).
class PdfError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SignerFacts {
    std::string name;
    std::string email;
    std::int64_t signed_at = 0;
    std::optional<MarkPlace> place; ///< none: the bottom right of the last page
};

/// What the completed document and its certificate tell.
struct CompletionFacts {
    std::string envelope_id;
    std::string subject;
    std::string document_name;
    std::string sender_name;
    std::string sender_email;
    std::int64_t sent = 0;
    std::int64_t completed = 0;
    int document_pages = 0; ///< the original's, when known
    bool stamp_envelope_id = true;
    std::vector<SignerFacts> signers;
};

enum class CompletedForm {
    combined,         ///< the document with its signatures (RequestPDF)
    with_certificate, ///< and the certificate of completion as its last page
};

/// The stamp's text: "DocuSign Envelope ID: " and the ID in upper case.
std::string envelope_stamp(const std::string& envelope_id);

/// Writes the completed form of `original_file` to `out_file` (mode 0600);
/// the original's number of pages. Throws PdfError when the original cannot
/// be completed, and std::runtime_error when a file cannot be read or written.
int make_completed_document(const std::string& original_file, const std::string& out_file,
                            const CompletionFacts& facts, CompletedForm form,
                            const SealingIdentity& identity);

/// Writes the certificate of completion alone, as a sealed one-page PDF.
void make_certificate_document(const std::string& out_file, const CompletionFacts& facts,
                               const SealingIdentity& identity);

} // namespace sim
