#include "session/document_file.h"

#include "session/text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <openssl/evp.h>
#include <unistd.h>

namespace session {
namespace {

// The file is read in blocks of whole groups of three bytes, so only the
// file's last block ends in a group of one or two bytes (the padded one). A
// few hundred kilobytes keep the reads few and the memory small.
constexpr std::size_t kBlock = 3 * 128 * 1024;
static_assert(kBlock % 3 == 0);

// Reads until `count` bytes from `offset` arrived or the file ended; returns
// how many came.
std::size_t read_at(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset,
                    const std::string& path) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            detail::throw_read_error("Cannot read the document", path, errno);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

} // namespace

DocumentFile::DocumentFile(const char16_t* path)
    : m_fd(detail::open_document(path, m_path, m_file_size)) {}

DocumentFile::~DocumentFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::uint64_t DocumentFile::size() const {
    return (m_file_size + 2) / 3 * 4;
}

void DocumentFile::refill() {
    if (!m_block)
        m_block.reset(new unsigned char[kBlock]);
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, m_file_size - m_read));
    if (read_at(m_fd, m_block.get(), want, m_read, m_path) != want)
        detail::throw_read_error("The document became shorter while it was read:", m_path, 0,
                                 "it became shorter while it was read");
    m_read += want;
    m_block_length = want;
    m_block_used = 0;
    if (m_read == m_file_size)
        check_end();
}

void DocumentFile::check_end() {
    // A file that grew meanwhile was being rewritten under us: the text would
    // be a torn copy. Said before its last characters go out.
    m_end_checked = true;
    unsigned char beyond = 0;
    if (read_at(m_fd, &beyond, 1, m_read, m_path) != 0)
        detail::throw_read_error("The document grew while it was read:", m_path, 0,
                                 "it grew while it was read");
}

std::size_t DocumentFile::read(char* buffer, std::size_t room) {
    std::size_t written = 0;
    while (written < room) {
        if (m_carry_used < m_carry_length) {
            buffer[written++] = m_carry[m_carry_used++];
            continue;
        }
        if (m_block_used == m_block_length) {
            if (m_read == m_file_size) {
                if (!m_end_checked) // an empty file
                    check_end();
                break; // the whole text has been given
            }
            refill();
        }
        const std::size_t left = m_block_length - m_block_used;
        const std::size_t groups = std::min((room - written) / 4, left / 3);
        if (groups > 0) {
            // Whole groups go straight into the caller's buffer.
            written +=
                encode_base64_into(m_block.get() + m_block_used, groups * 3, buffer + written);
            m_block_used += groups * 3;
            continue;
        }
        // Room for less than a group, or the file's last one or two bytes: the
        // group's text waits in the carry.
        const std::size_t n = std::min<std::size_t>(left, 3);
        m_carry_length = encode_base64_into(m_block.get() + m_block_used, n, m_carry);
        m_carry_used = 0;
        m_block_used += n;
    }
    return written;
}

std::string DocumentFile::content_hash() const {
    DigestContext digest;
    if (!digest.context || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1)
        return {}; // never the same as a real hash: the document is not recognised again
    const std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
    for (std::uint64_t done = 0;;) {
        const std::size_t got = read_at(m_fd, block.get(), kBlock, done, m_path);
        if (got == 0)
            break;
        if (EVP_DigestUpdate(digest.context, block.get(), got) != 1)
            return {};
        done += got;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.context, value, &length) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[value[i] >> 4]);
        hex.push_back(kHex[value[i] & 0x0F]);
    }
    return hex;
}

} // namespace session
