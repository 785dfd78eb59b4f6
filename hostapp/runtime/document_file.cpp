#include "runtime/document_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvhost {

// Reads a whole file that is a regular file (or a link to one): a folder named
// like a PDF, a device or a pipe is as unreadable a document as a missing file,
// and a read error fails the open instead of cutting the document short.
bool read_regular_file(const std::filesystem::path& path, std::vector<unsigned char>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    unsigned char chunk[1 << 16];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return ok;
}

// The file a save replaces: the document itself, or what its symbolic link
// names (the link stays a link and the document it points to is updated).
std::filesystem::path save_target(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return path;
    auto resolved = std::filesystem::canonical(path, ec);
    return ec ? path : resolved;
}

// Writes all of `bytes` to a new file of its own beside `target` (created
// exclusively, so nothing planted there is followed or reused), gives it the
// target's permissions and, where allowed, its owner, and makes sure the bytes
// reached the disk: a full disk shows at a write, at the sync or at the close,
// and each one is checked. Returns the new file's path, empty on failure (then
// nothing of it is left).
std::filesystem::path write_beside(const std::filesystem::path& target,
                                   const std::vector<unsigned char>& bytes) {
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".saving-XXXXXX")).string();
    // mkostemp opens with O_CREAT | O_EXCL: a name that exists, a link included,
    // is never opened but another one drawn.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    const std::filesystem::path temp = pattern;
    bool ok = true;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        // Keeping the owner needs privileges; keeping the group often works alone.
        // The owner first: a change of owner may clear set-id bits of the mode.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
        if (::fchmod(fd, existing.st_mode & 07777) != 0)
            ok = false;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0)
            ok = false;
    }
    std::size_t off = 0;
    while (ok && off < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            off += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

} // namespace qvhost
