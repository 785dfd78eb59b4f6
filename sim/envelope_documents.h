// The envelopes' documents as files in the data folder's documents/, one
// folder per envelope: the original, copied from the database at its first
// use (so pages are drawn and documents completed from a file, never from a
// copy in memory), and the completed forms made when the last signer
// finishes. Every file is the service user's alone and is written under a
// temporary name, then renamed: a reader meets a whole file or none.
#pragma once

#include "completed_document.h"
#include "pdf_seal.h"
#include "store.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

/// The completed documents of an envelope.
enum class CompletedKind {
    combined,         ///< RequestPDF, the viewing page, the document of RequestDocumentPDFs
    with_certificate, ///< RequestPDFWithCert
    summary,          ///< the certificate alone (RequestDocumentPDFs' SUMMARY)
};

class EnvelopeDocuments {
  public:
    EnvelopeDocuments(std::string dir, Store& store,
                      std::shared_ptr<const SealingIdentity> identity);

    /// The file of the envelope's original, copied out of the database at
    /// the first call; nullopt for an unknown envelope. Throws
    /// std::runtime_error when the file cannot be written.
    std::optional<std::string> original(const std::string& envelope_id);

    /// Makes every completed form of the envelope from its original (again,
    /// when they exist). Throws PdfError when the original cannot be
    /// completed.
    void complete(const CompletionFacts& facts);
    /// Makes the completed forms unless they all exist (an envelope completed
    /// by an older version of the service has none).
    void complete_if_missing(const CompletionFacts& facts);

    /// The file of a completed form, when it has been made.
    std::optional<std::string> completed(const std::string& envelope_id, CompletedKind kind) const;

  private:
    std::string folder(const std::string& envelope_id) const;

    std::string m_dir;
    Store& m_store;
    std::shared_ptr<const SealingIdentity> m_identity;
    std::mutex m_mutex;      ///< one copy of an original at a time
    std::mutex m_completing; ///< one making of completed forms at a time
};

/// What an envelope's completed documents tell, with `finishing` (a
/// recipient ID) signing now at `now` with its mark at `mark`.
CompletionFacts completion_facts(const EnvelopeRow& envelope, const Member* sender, int finishing,
                                 std::int64_t now, const std::optional<MarkPlace>& mark);

/// Milliseconds since the epoch.
std::int64_t now_milliseconds();

/// Whether a completed envelope is still being processed at `now_ms`.
bool still_processing(const EnvelopeRow& envelope, std::int64_t now_ms);

} // namespace sim
