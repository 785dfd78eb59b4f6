// The document of a Sign or Send session as the upload reads it: the file is
// opened and looked at when the session starts, then read and encoded into its
// Base64 text piece by piece while CreateEnvelope goes out, so a document of
// hundreds of megabytes passes through a buffer of fixed size.
#pragma once

#include "platform/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace session {

/// The file's Base64 text (text_encoding.h: standard alphabet, "=" padding, no
/// line breaks) as a byte source. Not thread-safe; one thread reads it.
class DocumentFile final : public platform::ByteSource {
  public:
    /// Opens the document. Throws DocumentReadError, as load_document_base64
    /// does, when the path is empty, the file is missing, not a regular file,
    /// unreadable or too large.
    explicit DocumentFile(const char16_t* path);
    ~DocumentFile() override;
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;

    /// The file's size when it was opened.
    std::uint64_t file_size() const { return m_file_size; }
    /// The length of its Base64 text.
    std::uint64_t size() const override;
    /// The next characters of the text. Throws DocumentReadError when the file
    /// cannot be read, became shorter, or turns out to have grown once its last
    /// bytes are read (a copy of a file being rewritten would be torn): the
    /// text then never ends, so no upload of it goes out whole.
    std::size_t read(char* buffer, std::size_t room) override;

    /// SHA-256 of the file's bytes as 64 lower-case hex digits, read in a pass of
    /// its own that leaves the text's reading where it is. Throws
    /// DocumentReadError when the file cannot be read.
    std::string content_hash() const;

  private:
    void refill();
    void check_end();

    // In this order: opening the file fills in the path and size first.
    std::string m_path; ///< as shown in messages
    std::uint64_t m_file_size = 0;
    int m_fd = -1;
    std::uint64_t m_read = 0; ///< file bytes read into the block so far
    std::unique_ptr<unsigned char[]> m_block;
    std::size_t m_block_length = 0;
    std::size_t m_block_used = 0;
    char m_carry[4] = {}; ///< a group's text that did not fit the last read
    std::size_t m_carry_length = 0;
    std::size_t m_carry_used = 0;
    bool m_end_checked = false;
};

} // namespace session
