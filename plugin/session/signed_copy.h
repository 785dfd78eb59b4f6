// The signed copy: once a signing has completed, the completed document is
// fetched from DocuSign and saved beside the original as "<stem> (signed).pdf".
//
// fetch_signed_copy is one blocking piece of work for a worker (a job): it asks
// RequestStatusEx until the envelope is Completed (the service finishes the
// document after the signing; a copy fetched earlier may still be unsigned),
// then streams RequestPDFWithCert (or RequestPDF) into a temporary file beside
// the original, syncs it, and gives it the first free name. The original is
// never touched and no existing file is ever replaced. Every failure is an
// OperationFailed whose kind and reason say what happened; the temporary file
// is gone by then.
//
// The fetch starts as soon as the signing has completed, while the signer still
// looks at the viewing page, so that the copy is ready when the session tab
// closes. What the user sees of it waits for the session's end (SessionEnd):
// the copy gets its name, or its failure is told, only once the tab is gone.
#pragma once

#include "platform/byte_sink.h"
#include "service/failure.h"
#include "service/operations.h"
#include "service/service_settings.h"
#include "session/session_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace session {

/// The end of the session a signed copy comes from: a fetch started while the
/// session tab is still open holds its copy (or its failure) until then.
class SessionEnd final {
  public:
    /// The session is over. Any thread; more calls change nothing.
    void signal();
    /// Waits for signal(); false when `cancel` was raised first (looked at a
    /// few times a second).
    bool wait(const std::atomic<bool>& cancel) const;
    /// Whether a fetch is waiting here now (its copy or failure is held).
    bool holds_a_fetch() const;

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_over = false;
    mutable int m_waiting = 0;
};

/// Everything fetching the signed copy needs, taken by value onto the worker.
struct SignedCopyRequest {
    SharedSecret email;    ///< the signed-in user's e-mail address, as the session keeps it
    SharedSecret password; ///< the user's password, as the session keeps it
    std::string envelope_id;
    std::filesystem::path original_path; ///< the document that was signed
    service::PdfForm form = service::PdfForm::with_certificate;
    /// Longest wait for the envelope to become Completed, from the first
    /// status request.
    std::chrono::milliseconds wait{60000};
    /// Pause after the first status request that is not Completed; each later
    /// pause doubles, up to kLongestPollPause.
    std::chrono::milliseconds poll_interval{500};
    /// When set, the copy gets its name (and a failure is thrown) only after
    /// this has been signalled.
    std::shared_ptr<const SessionEnd> session_end;
};

/// The longest pause between two status requests (DocuSign asks clients to
/// poll sparingly).
inline constexpr std::chrono::milliseconds kLongestPollPause{5000};

/// The request the settings ask for after signing `original_path` in envelope
/// `envelope_id`: the form and the wait of the settings `signed_copy` and
/// `signed_copy_wait_ms`; nothing when `signed_copy` is "off".
std::optional<SignedCopyRequest> signed_copy_request(const service::ServiceSettings& settings,
                                                     SharedSecret email, SharedSecret password,
                                                     std::string envelope_id,
                                                     std::filesystem::path original_path);

/// Fetches and saves the signed copy; returns where it was saved. Blocking:
/// run it on a worker. Raising `cancel` (from any thread) ends it within about
/// a second. Throws OperationFailed with the kind
///  - not_completed: the envelope was not Completed within the wait (the reason
///    is its last status), or has ended otherwise (Declined, Voided...);
///  - connection_lost, refused: as the operations report them (operations.h);
///    a document that does not start with "%PDF-" is refused too;
///  - file_not_written: no folder took the file, or writing it failed (the
///    reason names the folder and the system's cause);
///  - cancelled: `cancel` was raised (also while held for the session's end);
///  - unexpected: the settings file cannot be used.
std::filesystem::path fetch_signed_copy(const SignedCopyRequest& request,
                                        const std::atomic<bool>& cancel);

/// The file the copy is written into. Made as a temporary file, created
/// exclusively (mode 0644 less the umask) in the original's folder, or, when
/// that folder takes no new file, in the user's documents folder (made when
/// missing). Until keep() it has no name a user sees; a file not kept is
/// removed when this object goes. Not thread-safe.
class SignedCopyFile final : public platform::ByteSink {
  public:
    /// Throws OperationFailed{file_not_written} when neither folder takes it.
    explicit SignedCopyFile(const std::filesystem::path& original);
    ~SignedCopyFile() override;
    SignedCopyFile(const SignedCopyFile&) = delete;
    SignedCopyFile& operator=(const SignedCopyFile&) = delete;

    /// Appends to the file. Throws OperationFailed{file_not_written}.
    void write(std::string_view bytes) override;

    /// Checks that the file is a PDF (refused otherwise) and syncs it, so that
    /// keep() has only the naming left. Throws OperationFailed.
    void sync();

    /// Checks that the file is a PDF (refused otherwise), syncs it unless sync()
    /// did, and gives it
    /// the first free name of "<stem> (signed).pdf", "<stem> (signed 2).pdf",
    /// ... in its folder, never replacing an existing file or folder; the folder
    /// is synced too. Returns the file's path. Throws OperationFailed. Call once.
    std::filesystem::path keep();

    /// The folder the file is in: the original's, or the documents folder.
    const std::filesystem::path& folder() const { return m_folder; }
    /// The temporary file's path (until keep()).
    const std::filesystem::path& temporary_path() const { return m_temporary; }
    std::uint64_t size() const { return m_size; }

  private:
    bool create_in(const std::filesystem::path& folder, int& error);
    [[noreturn]] void fail(const std::string& what, int error) const;

    std::filesystem::path m_stem; ///< the original's file name without ".pdf"
    std::filesystem::path m_folder;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    char m_head[5] = {};
    bool m_kept = false;
    bool m_synced = false;
};

/// The name the n-th free candidate gets (n from 1): "<stem> (signed).pdf",
/// then "<stem> (signed n).pdf". A stem too long for the file system's 255
/// bytes a name is cut (at a character's boundary) so the whole name fits.
std::string signed_copy_name(const std::string& stem, int n);

/// "Signed, but the copy could not be fetched: <reason>; it stays in your
/// DocuSign account." in the user's language, the reason told by the failure's
/// kind (for a refusal, the service's own words). UI thread.
std::u16string signed_copy_failure_text(const service::Failure& failure);

/// "The signed copy was saved as <path>." in the user's language. UI thread.
std::u16string signed_copy_saved_text(const std::filesystem::path& saved);

} // namespace session
