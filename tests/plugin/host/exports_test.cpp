// The module's exported request writers, used as another module would: through
// their own declarations, linked to the module by name. Each output is compared
// whole with the golden request text of its operation.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace DocuSign {
class XMLWriteLib {
  public:
    static void write_to_string_create_envelope(char* out, char* pdf_bytes, char* username,
                                                char* password, char* account_id, char** emails,
                                                int count, bool use_user_name, char* user_name,
                                                char* subject);
    static void write_to_string_send_envelope(char* out, char* username, char* password,
                                              char* envelope_id, char* account_id);
    static void write_to_string_request_sender_token(char* out, char* username, char* password,
                                                     char* account_id, char* envelope_id,
                                                     char* return_url);
    static void write_to_string_request_recipient_token(char* out, char* username, char* password,
                                                        char* envelope_id, char* user_name,
                                                        char* email, char* app_title);
    static void write_to_string_get_link(char* out, char* username, char* password,
                                         char* envelope_id);
};
} // namespace DocuSign

namespace {

using DocuSign::XMLWriteLib;

// The module reads its settings file on first use; point it at one with the
// values the golden files were made with before the first writer runs.
void use_golden_settings() {
    static const bool done = [] {
        char path[] = "/tmp/qv-exports-settings-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0)
            return false;
        close(fd);
        std::ofstream(path) << R"({
  "service_host": "demo.docusign.net",
  "integrator_key": "[QRVL-11111111-2222-3333-4444-555555555555]",
  "login_api_user": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
  "login_api_password": "LoginPass1",
  "ws_nonce": "AAECAwQFBgcICQoLDA0ODw==",
  "assertion_id": "12345678-90ab-cdef-1234-567890abcdef",
  "return_page_base_url": "http://127.0.0.1:8480/DocuSign/"
})";
        setenv("QUARVEL_DOCUSIGN_SETTINGS", path, 1);
        return true;
    }();
    ASSERT_TRUE(done);
}

std::string golden(const char* name) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/golden/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writable copies: the exported signatures take plain char pointers.
struct Texts {
    std::vector<std::string> store;
    char* operator()(const char* s) {
        store.emplace_back(s);
        return store.back().data();
    }
    Texts() { store.reserve(64); }
};

class ExportedWriters : public testing::Test {
  protected:
    void SetUp() override {
        use_golden_settings();
        // Old text in the buffer must not survive a write.
        std::fill(m_out.begin(), m_out.end(), 'x');
        m_out.back() = '\0';
    }
    std::string output() const { return std::string(m_out.data()); }
    /// The CreateEnvelope output with its fresh transaction ID replaced by the
    /// golden files' one; the ID must be in both of its places.
    std::string output_with_golden_transaction() {
        std::string out = output();
        const std::string open = "<TransactionID>", close = "</TransactionID>";
        const std::size_t at = out.find(open);
        if (at == std::string::npos)
            return out;
        const std::size_t end = out.find(close, at);
        const std::string id = out.substr(at + open.size(), end - at - open.size());
        m_transaction_ids.push_back(id);
        const std::string golden_id = "4f6c1d2e-8a3b-4c5d-9e7f-0a1b2c3d4e5f";
        for (std::size_t p = out.find(id); p != std::string::npos; p = out.find(id, p))
            out.replace(p, id.size(), golden_id);
        return out;
    }

    std::vector<std::string> m_transaction_ids;

    std::vector<char> m_out = std::vector<char>(64 * 1024);
    Texts t;
    const char* user = "[QRVL-11111111-2222-3333-4444-555555555555]ann@example.com";
    const char* password = "s3cret&<pw>";
    const char* envelope = "9f1e2d3c-0000-4000-8000-000000000001";
};

TEST_F(ExportedWriters, CreateEnvelopeForSigning) {
    char* emails[] = {t("ann@example.com")};
    XMLWriteLib::write_to_string_create_envelope(m_out.data(), t("JVBERi0xLjQKJcfsj6IK"), t(user),
                                                 t(password), t("1234567"), emails, 1, true,
                                                 t("Ann Smith"), t("Please sign: report.pdf"));
    EXPECT_EQ(output_with_golden_transaction(), golden("create_envelope_sign.xml"));
    // A second call: a fresh transaction ID, nothing else different.
    XMLWriteLib::write_to_string_create_envelope(m_out.data(), t("JVBERi0xLjQKJcfsj6IK"), t(user),
                                                 t(password), t("1234567"), emails, 1, true,
                                                 t("Ann Smith"), t("Please sign: report.pdf"));
    EXPECT_EQ(output_with_golden_transaction(), golden("create_envelope_sign.xml"));
    ASSERT_EQ(m_transaction_ids.size(), 2u);
    EXPECT_NE(m_transaction_ids[0], m_transaction_ids[1]);
}

TEST_F(ExportedWriters, CreateEnvelopeForSendingIgnoresTheUserName) {
    char* emails[] = {t("a@example.com"), t("b@example.com"), t("c@example.com")};
    XMLWriteLib::write_to_string_create_envelope(m_out.data(), t("JVBERi0xLjQKJcfsj6IK"), t(user),
                                                 t(password), t("1234567"), emails, 3, false,
                                                 t("ignored"), t("Q3 <draft> & notes"));
    EXPECT_EQ(output_with_golden_transaction(), golden("create_envelope_send.xml"));
}

TEST_F(ExportedWriters, CreateEnvelopeWithCountZeroIgnoresTheList) {
    XMLWriteLib::write_to_string_create_envelope(m_out.data(), t("QQ=="), t(user), t(password),
                                                 t("1"), nullptr, 0, false, nullptr, t("s"));
    const std::string out = output();
    EXPECT_TRUE(out.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope"));
    EXPECT_EQ(out.find("<Recipients"), std::string::npos);
    EXPECT_TRUE(out.ends_with("</soap:Envelope>"));
}

TEST_F(ExportedWriters, SendEnvelope) {
    XMLWriteLib::write_to_string_send_envelope(m_out.data(), t(user), t(password), t(envelope),
                                               t("1234567"));
    EXPECT_EQ(output(), golden("send_envelope.xml"));
}

TEST_F(ExportedWriters, RequestSenderTokenTakesAccountBeforeEnvelope) {
    XMLWriteLib::write_to_string_request_sender_token(
        m_out.data(), t(user), t(password), t("1234567"), t(envelope),
        t("http://127.0.0.1:8480/DocuSign/change_on_send_complete?app_title=Quarvel Tessary&x=1"));
    EXPECT_EQ(output(), golden("request_sender_token.xml"));
}

TEST_F(ExportedWriters, RequestRecipientToken) {
    XMLWriteLib::write_to_string_request_recipient_token(m_out.data(), t(user), t(password),
                                                         t(envelope), t("Ann Smith"),
                                                         t("ann@example.com"), t("Quarvel Reader"));
    EXPECT_EQ(output(), golden("request_recipient_token.xml"));
}

TEST_F(ExportedWriters, GetLinkEqualsTheGetAuthenticationTokenRequest) {
    XMLWriteLib::write_to_string_get_link(m_out.data(), t(user), t(password), t(envelope));
    EXPECT_EQ(output(), golden("get_authentication_token.xml"));
}

} // namespace
