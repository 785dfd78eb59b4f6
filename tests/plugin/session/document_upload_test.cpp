// The document of a session as CreateEnvelope uploads it, against a loopback
// server: the bytes on the wire equal the writer's whole request text for the
// same document, the upload's progress and cancel flag still work, and a
// document that stops being readable half-way ends as unreadable, not as a
// lost connection, with nothing stored.
#include "service/failures.h"
#include "service/operations.h"
#include "service/soap_writer.h"
#include "session/document_file.h"
#include "session/job.h"
#include "session/text_encoding.h"
#include "tests/plugin/service/document_service.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace service;
using qv_test::CannedAnswer;
using qv_test::DocumentService;

constexpr const char* kUser = "[QRVL-3f6c2a9e-8d41-4b7a-9c05-1e2f3a4b5c6d]ann@example.com";
constexpr const char* kPassword = "pa&ss<1>";
constexpr const char* kAccount = "acct-1";
constexpr const char* kTransaction = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kEnvelope = "9f1e2d3c-0000-4000-8000-000000000001";

std::string created_answer() {
    return qv_test::soap_envelope(
        R"(<CreateEnvelopeResponse xmlns="http://www.docusign.net/API/3.0"><CreateEnvelopeResult>)"
        "<EnvelopeID>" +
        std::string(kEnvelope) + "</EnvelopeID></CreateEnvelopeResult></CreateEnvelopeResponse>");
}

// Bytes that start like a PDF and then run through every byte value.
std::string document_of(std::size_t size) {
    std::string d = "%PDF-1.7\n";
    for (std::size_t i = 0; d.size() < size; ++i)
        d.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    d.resize(size);
    return d;
}

// Counts what the upload's observer is told.
class Progress final : public platform::UploadObserver {
  public:
    void uploaded(std::uint64_t sent, std::uint64_t total) noexcept override {
        last_sent = sent;
        last_total = total;
        ++calls;
    }
    std::atomic<std::uint64_t> last_sent{0}, last_total{0};
    std::atomic<int> calls{0};
};

// A source standing in front of the document that does something once half
// of the text has gone through it.
class HalfWay final : public platform::ByteSource {
  public:
    HalfWay(platform::ByteSource& inner, std::function<void()> at_half)
        : m_inner(inner), m_at_half(std::move(at_half)) {}
    std::uint64_t size() const override { return m_inner.size(); }
    std::size_t read(char* buffer, std::size_t room) override {
        if (!m_done && m_given >= m_inner.size() / 2) {
            m_done = true;
            m_at_half();
        }
        const std::size_t n = m_inner.read(buffer, room);
        m_given += n;
        return n;
    }

  private:
    platform::ByteSource& m_inner;
    std::function<void()> m_at_half;
    std::uint64_t m_given = 0;
    bool m_done = false;
};

class DocumentUpload : public testing::Test {
  protected:
    void SetUp() override {
        connection_ok = true;
        std::string pattern = (fs::temp_directory_path() / "qv-upload-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_saved = ServiceSettings::current();
        ServiceSettings::set_current(m_server.settings());
    }
    void TearDown() override {
        ServiceSettings::set_current(m_saved);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path write(const std::string& bytes) {
        const fs::path path = m_dir / "upload.pdf";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        return path;
    }

    std::string create(platform::ByteSource& document, bool* refused = nullptr,
                       const UploadWatch& upload = {}) {
        const std::string_view emails[] = {"ann@example.com"};
        std::string envelope_id;
        call_create_envelope(kAccount, document, kUser, kPassword, emails, true, "Ann Example",
                             "upload.pdf", envelope_id, kTransaction, refused, upload);
        return envelope_id;
    }

    // The whole request the writer makes for the document's Base64 text.
    static std::string written(const std::string& base64) {
        const ServiceSettings& s = ServiceSettings::current();
        const std::string_view emails[] = {"ann@example.com"};
        const CreateEnvelopeBody body{kAccount,      base64,       emails,      true,
                                      "Ann Example", "upload.pdf", kTransaction};
        std::string out;
        write_soap_request(out, UsernameToken{kUser, kPassword, s.ws_nonce}, body, s);
        return out;
    }

    DocumentService m_server{[](const std::string& operation, int) {
        CannedAnswer a;
        a.body = operation == "CreateEnvelope" ? created_answer() : "";
        a.status = operation == "CreateEnvelope" ? 200 : 500;
        return a;
    }};
    ServiceSettings m_saved;
    fs::path m_dir;
};

// Sizes around the groups of three bytes and the reader's blocks of 384 KiB.
TEST_F(DocumentUpload, TheBytesOnTheWireAreTheWritersWholeRequest) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{393215},
          std::size_t{393217}, std::size_t{(5u << 20) + 2}}) {
        SCOPED_TRACE(size);
        const std::string bytes = document_of(size);
        session::DocumentFile document(write(bytes).u16string().c_str());
        EXPECT_EQ(create(document), kEnvelope);
        const auto seen = m_server.seen();
        ASSERT_FALSE(seen.empty());
        const std::string expected = written(session::encode_base64(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(seen.back().body == expected)
            << seen.back().body.size() << " bytes, the writer's " << expected.size();
        EXPECT_EQ(seen.back().get_header_value("Content-Length"), std::to_string(expected.size()));
    }
}

TEST_F(DocumentUpload, ProgressReachesTheWholeRequestAndARaisedCancelAbandonsIt) {
    const std::string bytes = document_of(6u << 20);
    const fs::path path = write(bytes);
    {
        session::DocumentFile document(path.u16string().c_str());
        Progress progress;
        EXPECT_EQ(create(document, nullptr, UploadWatch{&progress, nullptr}), kEnvelope);
        const std::size_t whole = m_server.seen().back().body.size();
        EXPECT_GT(progress.calls.load(), 0);
        EXPECT_EQ(progress.last_total.load(), whole);
        EXPECT_EQ(progress.last_sent.load(), whole);
    }
    {
        // Raised once half of the text went out: the rest is never read.
        session::DocumentFile file(path.u16string().c_str());
        std::atomic<bool> cancel{false};
        HalfWay document(file, [&] { cancel = true; });
        const std::size_t before = m_server.seen().size();
        bool refused = true;
        try {
            create(document, &refused, UploadWatch{nullptr, &cancel});
            ADD_FAILURE() << "the upload was not abandoned";
        } catch (const OperationFailed& e) {
            EXPECT_EQ(e.failure().kind, FailureKind::cancelled);
        }
        EXPECT_FALSE(refused); // abandoned on purpose: whether it arrived is not known here
        EXPECT_EQ(m_server.seen().size(), before);
        EXPECT_TRUE(connection_ok);
    }
}

// The file is cut short or grows while its text goes out: the document is
// unreadable (what the session tab says), the connection is not blamed, the
// service never got a whole request, and no envelope can have been stored.
TEST_F(DocumentUpload, ADocumentThatChangesMidWayEndsAsUnreadable) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* cause;
    } cases[] = {
        {"CutShort", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 3); },
         "it became shorter while it was read"},
        {"Grown",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary | std::ios::app) << "appended";
         },
         "it grew while it was read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = write(document_of(3u << 20));
        session::DocumentFile file(path.u16string().c_str());
        HalfWay document(file, [&] { c.change(path); });
        const std::size_t before = m_server.seen().size();
        bool refused = false;
        service::Failure failure;
        try {
            create(document, &refused);
            ADD_FAILURE() << "the upload went through";
        } catch (...) {
            failure = session::failure_of_current_exception();
        }
        EXPECT_EQ(failure.kind, FailureKind::document_unreadable);
        EXPECT_EQ(failure.reason, c.cause);
        EXPECT_TRUE(refused);
        EXPECT_TRUE(connection_ok);
        EXPECT_EQ(m_server.seen().size(), before);
    }
}

} // namespace
