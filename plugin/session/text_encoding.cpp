#include "session/text_encoding.h"

#include "platform/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

namespace {

using Encoder = std::size_t (*)(const unsigned char*, std::size_t, char*);

Encoder pick_encoder() {
    if (detail::cpu_has_avx2())
        return detail::encode_base64_avx2;
    if (detail::cpu_has_ssse3())
        return detail::encode_base64_ssse3;
    return detail::encode_base64_scalar;
}

// Document chunks are a multiple of 3 bytes, so every chunk but the last
// encodes without padding and the chunks' texts simply follow one another.
constexpr std::size_t k_document_chunk = 3 * 1024 * 1024;
static_assert(k_document_chunk % 3 == 0);

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd;
};

// A large document's text is written once, front to back, right after it is
// allocated. Faulting it in 4 KiB pages costs more than encoding it, so ask
// for huge pages on the page-aligned part; the advice is only a hint and its
// failure changes nothing.
void advise_huge_pages(void* start, std::size_t size) {
    constexpr std::size_t k_worth_it = 4 * 1024 * 1024;
    if (size < k_worth_it)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

using detail::throw_read_error;

// Reads until `count` bytes arrived or the file ended; returns how many came.
std::size_t read_up_to(int fd, unsigned char* buffer, std::size_t count, const std::string& path) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, buffer + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw_read_error("Cannot read the document", path, errno);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace

namespace detail {

void throw_read_error(const std::string& what, const std::string& path, int error,
                      const char* cause) {
    std::string message = what + " \"" + path + "\"";
    if (error != 0)
        message += std::string(": ") + std::strerror(error);
    throw DocumentReadError(message, error != 0 ? std::strerror(error) : cause);
}

int open_document(const char16_t* path, std::string& shown, std::uint64_t& size) {
    const std::unique_ptr<char[]> native_path(encode_utf8(path));
    shown = native_path.get();
    if (shown.empty())
        throw DocumentReadError("No document path given");

    // Plain read-only open: other processes may keep reading and writing the
    // file. O_NONBLOCK keeps a FIFO or device from hanging the worker before the
    // type check below; it changes nothing for a regular file.
    FileDescriptor file(::open(native_path.get(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        throw_read_error("Cannot open the document", shown, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw_read_error("Cannot read the document", shown, errno);
    if (!S_ISREG(info.st_mode))
        throw_read_error("The document is not a regular file:", shown, 0, "not a regular file");
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) >
                                (std::numeric_limits<std::size_t>::max() / 4 - 1) * 3)
        throw_read_error("The document is too large", shown, 0, "too large");
    size = static_cast<std::uint64_t>(info.st_size);
    return file.release();
}

} // namespace detail

char* encode_utf8(const char16_t* text) {
    const std::string bytes = platform::to_utf8(text != nullptr ? text : u"");
    char* out = new char[bytes.size() + 1];
    std::memcpy(out, bytes.c_str(), bytes.size() + 1);
    return out;
}

std::size_t encode_base64_into(const unsigned char* bytes, std::size_t count, char* out) {
    // Chosen once, on first use (no work at module load).
    static const Encoder encoder = pick_encoder();
    return encoder(bytes, count, out);
}

std::string encode_base64(const unsigned char* bytes, std::size_t count) {
    std::string text(base64_length(count), '\0');
    encode_base64_into(bytes, count, text.data());
    return text;
}

char* load_document_base64(const char16_t* path, std::size_t* length) {
    std::string shown;
    std::uint64_t file_size = 0;
    FileDescriptor file(detail::open_document(path, shown, file_size));
    const auto size = static_cast<std::size_t>(file_size);
    const std::size_t text_length = base64_length(size);
    std::unique_ptr<char[]> text(new char[text_length + 1]);
    advise_huge_pages(text.get(), text_length + 1);
    const std::size_t chunk = size < k_document_chunk ? size : k_document_chunk;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk + 1]);

    char* out = text.get();
    for (std::size_t done = 0; done < size;) {
        const std::size_t want = size - done < chunk ? size - done : chunk;
        if (read_up_to(file.get(), buffer.get(), want, shown) != want)
            throw_read_error("The document became shorter while it was read:", shown, 0,
                             "it became shorter while it was read");
        out += encode_base64_into(buffer.get(), want, out);
        done += want;
    }
    // A file that grew meanwhile was being rewritten under us; what we hold is
    // a torn copy, not the document.
    if (read_up_to(file.get(), buffer.get(), 1, shown) != 0)
        throw_read_error("The document grew while it was read:", shown, 0,
                         "it grew while it was read");

    *out = 0;
    if (length != nullptr)
        *length = text_length;
    return text.release();
}

std::string encode_hex_upper(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(2 * count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace session
