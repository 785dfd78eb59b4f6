/*
 * Keeps envelope originals and their completed PDFs on disk, one folder per envelope. A new
 * original streams into an exclusive temporary file through IncomingOriginal, and keep() closes it
 * and renames it into the folder named by the envelope ID. complete() later reads that original
 * and writes the completed forms beside it, one run at a time under a mutex. The constructor
 * clears leftover incoming files and moves documents still held by the store before another method
 * can run. An ID passes envelope_id_shaped before it becomes part of a path.
 */
#include "envelope_documents.h"

#include "private_files.h"
#include "util.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace sim {
namespace {

namespace fs = std::filesystem;

/// The names of originals being received, in the documents folder itself.
const char* const kIncomingPrefix = "incoming-";
// receive() builds names from this pair and the constructor's sweep matches on both, so they must
// change together. The prefix has letters outside a to f, so such a name can never pass
// envelope_id_shaped and be taken for a folder.
const char* const kIncomingSuffix = ".part";

// completed() finds a form by this name alone, so changing one makes forms already on disk count
// as not made.
const char* file_name(CompletedKind kind) {
    switch (kind) {
    case CompletedKind::combined:
        return "combined.pdf";
    case CompletedKind::with_certificate:
        return "with-certificate.pdf";
    case CompletedKind::summary:
        return "summary.pdf";
    }
    // Reached only by a value outside the enumerators.
    return "combined.pdf";
}

/// A name only this service's envelope IDs have: the folder names come from
/// them, so nothing else may reach a path.
bool envelope_id_shaped(const std::string& id) {
    // A lowercase UUID of 36 characters passes; "../x" fails at its first dot, and an uppercase
    // "A" fails too.
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'))
            return false;
    return true;
}

/// Writes a file under a temporary name of its own beside `path` by
/// `write`, then renames it to `path`; the temporary file goes when `write`
/// throws.
template <typename Write> void write_then_rename(const std::string& path, Write write) {
    // The random part keeps two writers of the same target apart. Staying beside the target keeps
    // the rename within one folder, where it replaces an older file in one step.
    const std::string part = path + "." + random_hex(12) + ".part";
    try {
        write(part);
        fs::rename(part, path);
    } catch (...) {
        // The error_code overload does not throw when the removal fails, so the caller gets the
        // exception that `write` or the rename raised.
        std::error_code ec;
        fs::remove(part, ec);
        throw;
    }
}

} // namespace

std::int64_t now_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The end is exclusive: with processing_until_ms at 5000, an envelope is processing at 4999 and no
// longer at 5000.
bool still_processing(const EnvelopeRow& envelope, std::int64_t now_ms) {
    return envelope.status == "Completed" && now_ms < envelope.processing_until_ms;
}

IncomingOriginal::IncomingOriginal(std::string path) : m_path(std::move(path)) {
    // Made exclusively with the owner's mode: nothing planted at the name is
    // followed or reused.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A constructor that throws runs no destructor, so a file that already had this name is not
    // unlinked.
    if (m_fd < 0)
        throw std::runtime_error("cannot make a document file: " +
                                 std::string(std::strerror(errno)));
}

IncomingOriginal::IncomingOriginal(IncomingOriginal&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_head(std::move(other.m_head)),
      m_size(other.m_size) {
    // The destructor acts on these two members. Left set, they would make the emptied object close
    // the descriptor and unlink the file its new owner is still writing.
    other.m_fd = -1;
    other.m_path.clear();
}

IncomingOriginal::~IncomingOriginal() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

void IncomingOriginal::write(std::string_view bytes) {
    // Fills up across calls: after a first piece of 5 bytes, the next gives 3 more and later ones
    // none.
    if (m_head.size() < 8)
        m_head.append(bytes.substr(0, 8 - m_head.size()));
    m_size += bytes.size();
    while (!bytes.empty()) {
        // The system may take fewer bytes than offered: if 4096 of 5000 are taken, the loop goes
        // round again with the other 904.
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write a document file: " +
                                     std::string(std::strerror(errno)));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

EnvelopeDocuments::EnvelopeDocuments(std::string dir, Store& store,
                                     std::shared_ptr<const SealingIdentity> identity)
    : m_dir(std::move(dir)), m_store(store), m_identity(std::move(identity)) {
    make_private_dir(m_dir);
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        const std::string name = entry.path().filename().string();
        // No original can be arriving through this object yet, so a file with such a name is a
        // leftover here.
        if (name.starts_with(kIncomingPrefix) && name.ends_with(kIncomingSuffix)) {
            std::error_code ec;
            fs::remove(entry.path(), ec);
        }
    }
    move_held_documents();
}

void EnvelopeDocuments::move_held_documents() {
    const std::vector<std::string> held = m_store.envelopes_holding_documents();
    for (const std::string& id : held) {
        const std::string dir = folder(id);
        const std::string path = (fs::path(dir) / "original.pdf").string();
        // An older version copied an original out at its first use.
        if (fs::exists(path))
            continue;
        make_private_dir(dir);
        write_then_rename(path, [&](const std::string& part) {
            std::FILE* out = open_private_file(part);
            try {
                m_store.copy_held_document(id, out);
            } catch (...) {
                std::fclose(out);
                throw;
            }
            // fclose flushes what is still buffered, so a full disk may show only here. Throwing
            // now stops the rename and removes the partial file.
            if (std::fclose(out) != 0)
                throw std::runtime_error("cannot write the document of envelope " + id);
        });
    }
    // Only once every document has its file: a move cut short is taken up
    // again at the next start.
    m_store.drop_held_documents();
}

IncomingOriginal EnvelopeDocuments::receive() {
    return IncomingOriginal(
        (fs::path(m_dir) / (kIncomingPrefix + random_hex(24) + kIncomingSuffix)).string());
}

void EnvelopeDocuments::keep(IncomingOriginal& incoming, const std::string& envelope_id) {
    // Comes first because folder() throws on a malformed ID; `incoming` is then untouched and
    // still removes its own file.
    const std::string dir = folder(envelope_id);
    if (::close(incoming.m_fd) != 0) {
        // The descriptor counts as gone even after a failed close. Closing its number again in the
        // destructor could hit a file opened since.
        incoming.m_fd = -1;
        throw std::runtime_error("cannot write the document of envelope " + envelope_id);
    }
    incoming.m_fd = -1;
    make_private_dir(dir);
    fs::rename(incoming.m_path, fs::path(dir) / "original.pdf");
    // Cleared only after the rename, which ends the destructor's duty to unlink. If an earlier
    // step throws, the path is still set and the temporary file goes with `incoming`.
    incoming.m_path.clear();
}

void EnvelopeDocuments::forget(const std::string& envelope_id) {
    std::error_code ec;
    fs::remove_all(folder(envelope_id), ec);
}

std::string EnvelopeDocuments::folder(const std::string& envelope_id) const {
    if (!envelope_id_shaped(envelope_id))
        throw std::runtime_error("not an envelope ID of this service");
    return (fs::path(m_dir) / envelope_id).string();
}

std::optional<std::string> EnvelopeDocuments::original(const std::string& envelope_id) {
    if (!envelope_id_shaped(envelope_id))
        return std::nullopt;
    const std::string path = (fs::path(folder(envelope_id)) / "original.pdf").string();
    if (fs::exists(path))
        return path;
    // The store is asked only when the file is absent, to tell an unknown ID (nullopt) from an
    // envelope whose file is lost (an exception).
    if (!m_store.find_envelope(envelope_id))
        return std::nullopt;
    throw std::runtime_error("the document of envelope " + envelope_id + " is missing");
}

// One absent form is enough to remake all three. The check itself takes no lock, so two callers
// may both go on to complete(), which then runs them in turn.
void EnvelopeDocuments::complete_if_missing(const CompletionFacts& facts) {
    for (CompletedKind kind :
         {CompletedKind::combined, CompletedKind::with_certificate, CompletedKind::summary})
        if (!completed(facts.envelope_id, kind)) {
            complete(facts);
            return;
        }
}

void EnvelopeDocuments::complete(const CompletionFacts& facts) {
    std::lock_guard lock(m_completing);
    auto source = original(facts.envelope_id);
    if (!source)
        throw std::runtime_error("no such envelope: " + facts.envelope_id);
    const fs::path dir = folder(facts.envelope_id);
    // The forms of the original first; they tell the certificate alone the
    // original's number of pages.
    CompletionFacts summary = facts;
    for (CompletedKind kind : {CompletedKind::combined, CompletedKind::with_certificate}) {
        const CompletedForm form = kind == CompletedKind::combined
                                       ? CompletedForm::combined
                                       : CompletedForm::with_certificate;
        write_then_rename((dir / file_name(kind)).string(), [&](const std::string& part) {
            // The page count goes into the copy that the certificate below is made from; `facts`
            // itself stays as the caller gave it.
            summary.document_pages =
                make_completed_document(*source, part, facts, form, *m_identity);
        });
    }
    write_then_rename(
        (dir / file_name(CompletedKind::summary)).string(),
        [&](const std::string& part) { make_certificate_document(part, summary, *m_identity); });
}

// Needs no lock against complete(): a form gets its final name only by a rename, so a path
// returned here names a whole file.
std::optional<std::string> EnvelopeDocuments::completed(const std::string& envelope_id,
                                                        CompletedKind kind) const {
    if (!envelope_id_shaped(envelope_id))
        return std::nullopt;
    const std::string path = (fs::path(folder(envelope_id)) / file_name(kind)).string();
    if (!fs::exists(path))
        return std::nullopt;
    return path;
}

CompletionFacts completion_facts(const EnvelopeRow& e, const Member* sender, int finishing,
                                 std::int64_t now, const std::optional<MarkPlace>& mark) {
    CompletionFacts f;
    f.envelope_id = e.id;
    f.subject = e.subject;
    f.document_name = e.document_name;
    // A null sender is allowed and leaves the sender's name and email unset.
    if (sender) {
        f.sender_name = sender->user_name;
        f.sender_email = sender->email;
    }
    f.sent = e.sent;
    f.completed = now;
    f.stamp_envelope_id = e.envelope_id_stamping;
    for (const auto& r : e.recipients) {
        if (r.type != "Signer" && r.type != "InPersonSigner")
            continue;
        SignerFacts s{r.user_name, r.email, r.signed_at, r.mark};
        // The finishing recipient's signing time and mark place come from the arguments, not from
        // the row. With `finishing` 7, recipient 7 gets `now` and `mark` while the other signers
        // keep their stored time.
        if (r.id == finishing) {
            s.signed_at = now;
            s.place = mark;
        }
        f.signers.push_back(std::move(s));
    }
    return f;
}

} // namespace sim
