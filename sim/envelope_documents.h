// The envelopes' documents as files in the data folder's documents/, one
// folder per envelope: the original, written as CreateEnvelope decodes it
// (pages are drawn and documents completed from this file, never from a copy
// in memory), and the completed forms made when the last signer finishes.
// Every file is the service user's alone and is written under a temporary
// name, then renamed: a reader meets a whole file or none. The database holds
// no document, so changing an envelope's row never moves its bytes.
#pragma once

#include "completed_document.h"
#include "pdf_seal.h"
#include "store.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

/// The completed documents of an envelope.
enum class CompletedKind {
    combined,         ///< RequestPDF, the viewing page, the document of RequestDocumentPDFs
    with_certificate, ///< RequestPDFWithCert
    summary,          ///< the certificate alone (RequestDocumentPDFs' SUMMARY)
};

/// An original being received: its bytes go to a private file of its own
/// as they are decoded; `EnvelopeDocuments::keep` makes it an envelope's
/// original, and a file not kept is removed when this goes.
class IncomingOriginal {
  public:
    ~IncomingOriginal();
    IncomingOriginal(IncomingOriginal&& other) noexcept;
    IncomingOriginal(const IncomingOriginal&) = delete;
    IncomingOriginal& operator=(const IncomingOriginal&) = delete;
    IncomingOriginal& operator=(IncomingOriginal&&) = delete;

    /// Appends bytes. Throws std::runtime_error when they cannot be written.
    void write(std::string_view bytes);
    /// The first bytes written (at most 8), to tell what the document is.
    std::string_view head() const { return m_head; }
    std::uint64_t size() const { return m_size; }

  private:
    friend class EnvelopeDocuments;
    explicit IncomingOriginal(std::string path);

    std::string m_path;
    int m_fd = -1;
    std::string m_head;
    std::uint64_t m_size = 0;
};

class EnvelopeDocuments {
  public:
    /// Opens the documents folder `dir`. Documents the store's rows still
    /// hold (a database of an older version) are moved to their files first;
    /// pieces of files a stopped service was receiving are removed. Throws
    /// std::runtime_error when a document cannot be moved.
    EnvelopeDocuments(std::string dir, Store& store,
                      std::shared_ptr<const SealingIdentity> identity);

    /// A new original to receive, in a temporary file of the folder.
    IncomingOriginal receive();
    /// Makes `incoming` the original of `envelope_id` (before the envelope is
    /// stored, so an envelope always has its file). Throws
    /// std::runtime_error when it cannot be kept.
    void keep(IncomingOriginal& incoming, const std::string& envelope_id);
    /// Removes an envelope's files (its row could not be stored).
    void forget(const std::string& envelope_id);

    /// The file of the envelope's original; nullopt for an ID this service
    /// never made. Throws std::runtime_error when an envelope of this
    /// service has lost its file.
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
    /// Copies the documents an older version's rows hold to their files.
    void move_held_documents();

    std::string m_dir;
    Store& m_store;
    std::shared_ptr<const SealingIdentity> m_identity;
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
