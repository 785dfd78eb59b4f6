#include "session/signed_copy.h"

#include "platform/log.h"
#include "platform/user_dirs.h"
#include "platform/utf8.h"
#include "resources/strings.h"
#include "service/failures.h"
#include "session/flows.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace session {
namespace {

using service::FailureKind;
using service::OperationFailed;
using Clock = std::chrono::steady_clock;

// Longest file name most Linux file systems take, in bytes.
constexpr std::size_t kNameMax = 255;
// Names tried before giving up: "(signed)" up to "(signed 9999)".
constexpr int kMostNames = 9999;
// How often a pause between two status requests looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelLook{20};

std::string system_cause(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The API's user name for the signed-in user, as the Sign flow forms it.
std::string api_user(const SharedSecret& email) {
    try {
        return api_user_name(text_of(email));
    } catch (const service::QuarvelException& e) {
        // The only failure there: a settings file that cannot be used.
        throw OperationFailed(FailureKind::unexpected, e.what());
    }
}

void throw_if_cancelled(const std::atomic<bool>& cancel) {
    if (cancel.load())
        throw OperationFailed(FailureKind::cancelled, "The signed copy was not fetched.");
}

// Sleeps `pause`, or less when cancelled meanwhile.
void pause_for(std::chrono::milliseconds pause, const std::atomic<bool>& cancel) {
    const auto until = Clock::now() + pause;
    while (!cancel.load()) {
        const auto now = Clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kCancelLook));
    }
}

// Asks for the envelope's status until it is Completed, pausing longer each
// time, for at most the request's wait.
void wait_until_completed(const std::string& user, std::string_view password,
                          const SignedCopyRequest& request, const std::atomic<bool>& cancel) {
    const auto deadline = Clock::now() + request.wait;
    auto pause = std::max(request.poll_interval, std::chrono::milliseconds(1));
    for (;;) {
        throw_if_cancelled(cancel);
        const service::EnvelopeStatus status =
            service::call_request_status_ex(user, password, request.envelope_id, &cancel);
        if (status.completed())
            return;
        if (status.ended_uncompleted())
            throw OperationFailed(FailureKind::not_completed, status.status);
        const auto now = Clock::now();
        if (now >= deadline)
            throw OperationFailed(FailureKind::not_completed, status.status);
        pause_for(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - now + std::chrono::milliseconds(1))),
                  cancel);
        pause = std::min(pause * 2, kLongestPollPause);
    }
}

// Eight random letters and digits for a temporary file's name.
std::string random_tag() {
    constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the clock and counter below still make the name differ
        got += static_cast<std::size_t>(n);
    }
    static std::atomic<unsigned> counter{0};
    const auto mix = static_cast<unsigned long long>(Clock::now().time_since_epoch().count()) ^
                     (static_cast<unsigned long long>(counter++) << 40);
    std::string tag;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        tag.push_back(kChars[(bytes[i] ^ static_cast<unsigned char>(mix >> (i * 8))) % 36]);
    return tag;
}

bool sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot
    ::close(fd);
    return synced;
}

enum class Placed { placed, taken, unsupported, failed };

// Gives `from` the name `to` unless something already has that name.
Placed rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                int& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Placed::placed;
    error = errno;
    if (error == EEXIST)
        return Placed::taken;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP)
        return Placed::unsupported;
    return Placed::failed;
}

// The same by a second link and the temporary name's removal, for file systems
// that cannot rename without replacing.
Placed link_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                              int& error) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Placed::placed;
    }
    error = errno;
    if (error == EEXIST)
        return Placed::taken;
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK)
        return Placed::unsupported;
    return Placed::failed;
}

// For file systems with neither (some removable media): the name is claimed by
// creating an empty file exclusively, which the copy then replaces; the only
// file ever replaced is that one of our own.
Placed claim_then_rename(const std::filesystem::path& from, const std::filesystem::path& to,
                         int& error) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return error == EEXIST ? Placed::taken : Placed::failed;
    }
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return Placed::placed;
    error = errno;
    ::unlink(to.c_str());
    return Placed::failed;
}

std::u16string utf16(const std::string& text) {
    return platform::to_utf16(text);
}

} // namespace

std::optional<SignedCopyRequest> signed_copy_request(const service::ServiceSettings& settings,
                                                     SharedSecret email, SharedSecret password,
                                                     std::string envelope_id,
                                                     std::filesystem::path original_path) {
    SignedCopyRequest request;
    switch (settings.signed_copy_kind()) {
    case service::SignedCopy::off:
        return std::nullopt;
    case service::SignedCopy::document:
        request.form = service::PdfForm::document;
        break;
    case service::SignedCopy::with_certificate:
        request.form = service::PdfForm::with_certificate;
        break;
    }
    request.email = std::move(email);
    request.password = std::move(password);
    request.envelope_id = std::move(envelope_id);
    request.original_path = std::move(original_path);
    request.wait = std::chrono::milliseconds(settings.signed_copy_wait_ms);
    return request;
}

void SessionEnd::signal() {
    {
        std::lock_guard lock(m_mutex);
        m_over = true;
    }
    m_changed.notify_all();
}

bool SessionEnd::wait(const std::atomic<bool>& cancel) const {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    while (!m_over && !cancel.load())
        m_changed.wait_for(lock, kCancelLook * 5);
    --m_waiting;
    return m_over;
}

bool SessionEnd::holds_a_fetch() const {
    std::lock_guard lock(m_mutex);
    return m_waiting > 0;
}

std::filesystem::path fetch_signed_copy(const SignedCopyRequest& request,
                                        const std::atomic<bool>& cancel) {
    // Until the session is over, neither the copy's name nor a failure shows.
    const auto hold = [&] {
        if (request.session_end && !request.session_end->wait(cancel))
            throw OperationFailed(FailureKind::cancelled, "The signed copy was not fetched.");
    };
    std::optional<SignedCopyFile> file;
    try {
        const std::string user = api_user(request.email);
        const std::string_view password = text_of(request.password);
        wait_until_completed(user, password, request, cancel);
        throw_if_cancelled(cancel);
        file.emplace(request.original_path);
        service::call_request_pdf(user, password, request.envelope_id, request.form, *file,
                                  &cancel);
        throw_if_cancelled(cancel);
        file->sync();
    } catch (...) {
        file.reset(); // the temporary file goes at once, not after the wait
        hold();
        throw;
    }
    hold();
    return file->keep();
}

std::string signed_copy_name(const std::string& stem, int n) {
    const std::string suffix =
        n <= 1 ? std::string(" (signed).pdf") : " (signed " + std::to_string(n) + ").pdf";
    std::string name = stem;
    if (name.size() + suffix.size() > kNameMax) {
        std::size_t keep = kNameMax - suffix.size();
        // Back to the start of a character: never half of a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name.resize(keep);
    }
    return name + suffix;
}

SignedCopyFile::SignedCopyFile(const std::filesystem::path& original) {
    m_stem = original.filename();
    if (m_stem.extension() == ".pdf" || m_stem.extension() == ".PDF")
        m_stem.replace_extension();
    if (m_stem.empty())
        m_stem = "document";
    std::filesystem::path beside = original.parent_path();
    if (beside.empty())
        beside = ".";
    int beside_error = 0;
    if (create_in(beside, beside_error))
        return;
    // The original's folder takes no new file (read-only, or gone): the user's
    // documents folder, made when it does not exist yet.
    const std::filesystem::path documents = platform::user_documents_dir();
    int documents_error = ENOENT;
    if (!documents.empty()) {
        std::error_code made;
        std::filesystem::create_directories(documents, made);
        if (create_in(documents, documents_error)) {
            platform::log_line("signed copy: " + beside.string() + " takes no file (" +
                               system_cause(beside_error) + "); saving in " + documents.string());
            return;
        }
    }
    throw OperationFailed(FailureKind::file_not_written,
                          beside.string() + ": " + system_cause(beside_error) + "; " +
                              (documents.empty()
                                   ? std::string("no documents folder")
                                   : documents.string() + ": " + system_cause(documents_error)));
}

bool SignedCopyFile::create_in(const std::filesystem::path& folder, int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            folder / (".quarvel-signed-" + random_tag() + ".part");
        // The mode is 0644 less the umask, as for any new document the user saves.
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            m_fd = fd;
            m_folder = folder;
            m_temporary = candidate;
            return true;
        }
        error = errno;
        if (error != EEXIST && error != EINTR)
            return false;
    }
    return false;
}

SignedCopyFile::~SignedCopyFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_kept && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

void SignedCopyFile::fail(const std::string& what, int error) const {
    throw OperationFailed(FailureKind::file_not_written, what + ": " + system_cause(error));
}

void SignedCopyFile::write(std::string_view bytes) {
    if (m_fd < 0 || m_kept)
        fail(m_folder.string(), EBADF);
    // The first bytes are kept to tell a PDF by them.
    for (std::size_t i = 0; m_size + i < sizeof m_head && i < bytes.size(); ++i)
        m_head[m_size + i] = bytes[i];
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(m_folder.string(), errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        m_size += static_cast<std::uint64_t>(n);
    }
}

void SignedCopyFile::sync() {
    if (m_fd < 0 || m_kept)
        fail(m_folder.string(), EBADF);
    if (m_size < sizeof m_head || std::memcmp(m_head, "%PDF-", sizeof m_head) != 0)
        throw OperationFailed(FailureKind::refused, "The document DocuSign sent is not a PDF.");
    if (!m_synced && ::fsync(m_fd) != 0)
        fail(m_folder.string(), errno);
    m_synced = true;
}

std::filesystem::path SignedCopyFile::keep() {
    sync();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(m_folder.string(), errno);

    // The ways to name it without replacing anything, best first; a file
    // system that does not support one goes on to the next.
    using Way = Placed (*)(const std::filesystem::path&, const std::filesystem::path&, int&);
    constexpr Way kWays[] = {rename_without_replacing, link_without_replacing, claim_then_rename};
    std::size_t way = 0;
    const std::string stem = m_stem.string();
    for (int n = 1; n <= kMostNames;) {
        const std::filesystem::path target = m_folder / signed_copy_name(stem, n);
        int error = 0;
        switch (kWays[way](m_temporary, target, error)) {
        case Placed::placed:
            m_kept = true;
            if (!sync_folder(m_folder))
                platform::log_line("signed copy: the folder " + m_folder.string() +
                                   " could not be synced");
            return target;
        case Placed::taken:
            ++n;
            break;
        case Placed::unsupported:
            if (++way == std::size(kWays))
                fail(target.string(), error);
            break;
        case Placed::failed:
            fail(target.string(), error);
        }
    }
    fail((m_folder / signed_copy_name(stem, kMostNames)).string(), EEXIST);
}

std::u16string signed_copy_failure_text(const service::Failure& failure) {
    std::u16string reason;
    switch (failure.kind) {
    case FailureKind::not_completed: {
        service::EnvelopeStatus status;
        status.status = failure.reason;
        reason = status.ended_uncompleted()
                     ? resources::filled_text(resources::str_copy_envelope_ended,
                                              {utf16(failure.reason)})
                     : resources::load_text(resources::str_copy_not_completed);
        break;
    }
    case FailureKind::file_not_written:
        reason = resources::filled_text(resources::str_copy_not_written, {utf16(failure.reason)});
        break;
    case FailureKind::cancelled:
        reason = resources::load_text(resources::str_copy_cancelled);
        break;
    case FailureKind::connection_lost:
        reason = resources::load_text(resources::str_copy_connection_lost);
        break;
    case FailureKind::refused:
        // The service's own words, decoded from its answer.
        reason = utf16(failure.reason);
        break;
    default:
        reason = resources::filled_text(resources::str_copy_unexpected, {utf16(failure.reason)});
        break;
    }
    return resources::filled_text(resources::str_signed_copy_not_fetched, {reason});
}

std::u16string signed_copy_saved_text(const std::filesystem::path& saved) {
    return resources::filled_text(resources::str_signed_copy_saved, {utf16(saved.string())});
}

} // namespace session
