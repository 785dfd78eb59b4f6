#include "private_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(errno));
}

int open_private(const std::string& path, int flags) {
    // O_NOFOLLOW: a link planted in the data folder must not redirect a key.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail("open", path);
    // The mode given to open only applies to a file it makes.
    if (::fchmod(fd, 0600) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        fail("restrict", path);
    }
    return fd;
}

} // namespace

void make_private_dir(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::path p(dir);
    if (p.has_parent_path() && !p.parent_path().empty())
        fs::create_directories(p.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        fail("make", dir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        fail("read", dir);
    if ((st.st_mode & 077) && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
        fail("restrict", dir);
}

std::FILE* open_private_file(const std::string& path, bool append) {
    int fd = open_private(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    std::FILE* f = ::fdopen(fd, append ? "ab" : "wb");
    if (!f) {
        ::close(fd);
        fail("open", path);
    }
    return f;
}

void write_private_file(const std::string& path, std::string_view contents) {
    std::FILE* f = open_private_file(path);
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        fail("write", path);
}

void ensure_private_file(const std::string& path) {
    ::close(open_private(path, O_WRONLY | O_CREAT));
}

} // namespace sim
