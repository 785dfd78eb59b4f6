#include "session/document_file.h"
#include "session/lost_envelopes.h"
#include "session/text_encoding.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::u16string wide(const std::string& ascii_or_utf8) {
    // The test paths are ASCII apart from the one case built by hand below.
    return std::u16string(ascii_or_utf8.begin(), ascii_or_utf8.end());
}

struct Loaded {
    std::string text;
    std::size_t length = 0;
};

Loaded load(const std::u16string& path) {
    std::size_t length = 12345;
    const std::unique_ptr<char[]> text(session::load_document_base64(path.c_str(), &length));
    return {std::string(text.get()), length};
}

class DocumentFile : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv-encoding-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(m_dir / "locked.pdf", fs::perms::owner_all, ignored);
        fs::remove_all(m_dir, ignored);
    }

    fs::path write(const std::string& name, const std::vector<unsigned char>& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::vector<unsigned char> random_bytes(std::size_t count, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<unsigned char> bytes(count);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng());
        return bytes;
    }

    fs::path m_dir;
};

TEST_F(DocumentFile, EmptyFileGivesEmptyText) {
    const Loaded got = load(wide(write("empty.pdf", {}).string()));
    EXPECT_EQ(got.text, "");
    EXPECT_EQ(got.length, 0u);
}

TEST_F(DocumentFile, SmallFileGivesItsBase64) {
    const std::vector<unsigned char> bytes = {'f', 'o', 'o', 'b', 'a', 'r', 'x'};
    const Loaded got = load(wide(write("small.pdf", bytes).string()));
    EXPECT_EQ(got.text, "Zm9vYmFyeA==");
    EXPECT_EQ(got.length, got.text.size());
}

// The file is read in chunks of 3 MiB; sizes around and across chunk borders
// must give one seamless text, with padding only at the very end.
TEST_F(DocumentFile, FilesAcrossChunkBordersMatchWholeEncoding) {
    const std::size_t chunk = 3 * 1024 * 1024;
    for (const std::size_t size : {chunk - 1, chunk, chunk + 1, 2 * chunk + 2, 2 * chunk + 3}) {
        const std::vector<unsigned char> bytes = random_bytes(size, static_cast<unsigned>(size));
        const Loaded got = load(wide(write("big.pdf", bytes).string()));
        EXPECT_EQ(got.length, session::base64_length(size)) << size;
        EXPECT_TRUE(got.text == session::encode_base64(bytes.data(), bytes.size())) << size;
    }
}

TEST_F(DocumentFile, NonAsciiPathIsFound) {
    const std::vector<unsigned char> bytes = {1, 2, 3};
    write("d\xC3\xA9j\xC3\xA0 vu.pdf", bytes); // "déjà vu.pdf" in UTF-8
    const std::u16string path = wide(m_dir.string()) + u"/d\u00E9j\u00E0 vu.pdf";
    EXPECT_EQ(load(path).text, "AQID");
}

struct BadPathCase {
    const char* name;
    std::string relative; // below the test folder
};

void PrintTo(const BadPathCase& c, std::ostream* os) {
    *os << c.name;
}

class DocumentReadFailure : public DocumentFile, public testing::WithParamInterface<BadPathCase> {};

TEST_P(DocumentReadFailure, ThrowsNamingThePath) {
    write("plain.pdf", {1, 2, 3});
    fs::create_directory(m_dir / "folder.pdf");
    const std::string path = (m_dir / GetParam().relative).string();
    try {
        load(wide(path));
        FAIL() << GetParam().name << ": no error";
    } catch (const session::DocumentReadError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentReadFailure,
                         testing::Values(BadPathCase{"missing", "missing.pdf"},
                                         BadPathCase{"directory", "folder.pdf"},
                                         BadPathCase{"below_a_file", "plain.pdf/inner.pdf"}),
                         [](const testing::TestParamInfo<BadPathCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DocumentFile, EmptyPathThrows) {
    EXPECT_THROW(load(u""), session::DocumentReadError);
    EXPECT_THROW(session::load_document_base64(nullptr), session::DocumentReadError);
}

TEST_F(DocumentFile, UnreadableFileThrows) {
    const fs::path path = write("locked.pdf", {1, 2, 3});
    fs::permissions(path, fs::perms::none);
    if (::access(path.c_str(), R_OK) == 0)
        GTEST_SKIP() << "running with rights that read any file";
    EXPECT_THROW(load(wide(path.string())), session::DocumentReadError);
}

// A read the system refuses: a process's own memory file fails with an I/O
// error at offset 0 (never mapped), which must surface as a read failure and
// not as an empty document.
TEST_F(DocumentFile, ReadErrorThrows) {
    try {
        load(u"/proc/self/mem");
        FAIL() << "no error";
    } catch (const session::DocumentReadError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot read the document"), std::string::npos)
            << e.what();
    }
}

// A file whose content outgrows the length taken at the start: proc files
// claim size 0 and still deliver text, like a document being appended to.
TEST_F(DocumentFile, FileThatGrowsWhileReadThrows) {
    ASSERT_TRUE(fs::exists("/proc/self/status"));
    EXPECT_THROW(load(u"/proc/self/status"), session::DocumentReadError);
}

// A file that ends before the length taken at the start: sysfs attributes
// claim a whole page and deliver a line, like a document being truncated.
TEST_F(DocumentFile, FileThatShrinksWhileReadThrows) {
    const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                                "/sys/kernel/profiling", "/sys/power/state"};
    for (const char* candidate : candidates) {
        struct stat info {};
        if (::stat(candidate, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 64 &&
            ::access(candidate, R_OK) == 0) {
            try {
                load(wide(candidate));
                FAIL() << "no error for " << candidate;
            } catch (const session::DocumentReadError& e) {
                EXPECT_NE(std::string(e.what()).find("shorter"), std::string::npos) << e.what();
            }
            return;
        }
    }
    GTEST_SKIP() << "no sysfs file with an overstated size here";
}

// The session's document read as a source, in pieces of any size: the text is
// the whole file's Base64 whatever the sizes of the reads, across the reader's
// blocks of 384 KiB and with padding only at the very end.
TEST_F(DocumentFile, ASourceGivesTheWholeTextInPiecesOfAnySize) {
    const std::size_t block = 3 * 128 * 1024;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4},
                                   block - 1, block, block + 1, 2 * block + 2}) {
        const std::vector<unsigned char> bytes = random_bytes(size, static_cast<unsigned>(size));
        const fs::path path = write("source.pdf", bytes);
        const std::string whole = session::encode_base64(bytes.data(), bytes.size());
        for (const std::size_t room : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                       std::size_t{5}, std::size_t{65536}, block * 3}) {
            session::DocumentFile source(path.u16string().c_str());
            EXPECT_EQ(source.file_size(), size);
            EXPECT_EQ(source.size(), whole.size());
            std::string text;
            std::vector<char> buffer(room);
            for (std::size_t n; (n = source.read(buffer.data(), room)) > 0;) {
                ASSERT_LE(n, room);
                text.append(buffer.data(), n);
            }
            EXPECT_TRUE(text == whole) << size << " bytes read " << room << " at a time";
        }
    }
}

// The content hash is the SHA-256 of the file's bytes, the same before,
// during and after the text is read, and it leaves the text's reading as it was.
TEST_F(DocumentFile, TheContentHashIsOfTheBytesAndLeavesTheReadingAlone) {
    const std::vector<unsigned char> bytes = random_bytes(1000003, 7);
    const fs::path path = write("hashed.pdf", bytes);
    const std::string expected = session::content_hash(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    session::DocumentFile source(path.u16string().c_str());
    EXPECT_EQ(source.content_hash(), expected);
    std::string text(source.size(), '\0');
    std::size_t done = source.read(text.data(), text.size() / 2);
    EXPECT_EQ(source.content_hash(), expected);
    while (done < text.size()) {
        const std::size_t n = source.read(text.data() + done, text.size() - done);
        ASSERT_GT(n, 0u);
        done += n;
    }
    EXPECT_TRUE(text == session::encode_base64(bytes.data(), bytes.size()));
    EXPECT_EQ(source.content_hash(), expected);
    // Another content in the same file is another document.
    write("hashed.pdf", random_bytes(1000003, 8));
    EXPECT_NE(session::DocumentFile(path.u16string().c_str()).content_hash(), expected);
}

} // namespace
