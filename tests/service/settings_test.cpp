/*
 * Checks how service settings are loaded from a JSON file and how they are described as text. The
 * fixture gives a test its own directory and a path in it, but no file, so a test that writes
 * nothing sees the missing-file case. The others write a text first and then load the same path,
 * expecting either settings in which the given keys replace defaults, or a SettingsError. The last
 * test needs no file and looks at the description of default settings.
 */
#include "service/service_settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;
using service::ServiceSettings;
using service::SettingsError;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("qv-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        m_path = (m_dir / "docusign.json").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // The temporary stream closes at the end of the statement, so the text is complete before load
    // opens the file. Opening truncates, so each call replaces the text of the one before.
    void write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }

    fs::path m_dir;
    std::string m_path;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsThatPointAtTheLocalService) {
    ServiceSettings s = ServiceSettings::load(m_path);
    EXPECT_EQ(s.service_host, "localhost");
    EXPECT_EQ(s.api_path, "api/3.0/api.asmx");
    EXPECT_EQ(s.integrator_key.size(), 43u);
    EXPECT_EQ(s.ws_nonce.size(), 24u);
    EXPECT_EQ(s.login_api_password.size(), 10u);
    // The suffix "/DocuSign/" has 10 characters, so its last occurrence must start 10 before the
    // end.
    EXPECT_EQ(s.return_page_base_url.rfind("/DocuSign/"), s.return_page_base_url.size() - 10);
    EXPECT_NE(s.ca_file.find("ca.pem"), std::string::npos);
}

TEST_F(SettingsFile, KeysGivenReplaceDefaultsAndTheRestStay) {
    write(R"({"service_host": "demo.docusign.net", "service_port": 443, "usage_report_url": "",
              "why_sign_up_host": "www.docusign.com"})");
    ServiceSettings s = ServiceSettings::load(m_path);
    EXPECT_EQ(s.why_sign_up_host, "www.docusign.com");
    EXPECT_EQ(s.service_host, "demo.docusign.net");
    EXPECT_EQ(s.service_port, 443);
    EXPECT_TRUE(s.usage_report_url.empty()); // an empty report URL turns the report off
    // Compared with a default-made object, so the test need not repeat the default value.
    EXPECT_EQ(s.credential_path, ServiceSettings{}.credential_path);
}

// Each broken file is refused with a message naming the key (or the file), and
// never with the value of a secret.
TEST_F(SettingsFile, BrokenFilesAreRefusedNamingTheKey) {
    struct Case {
        const char* text;
        const char* must_name;
    };
    // The first two texts have no key to blame, so their messages must state what is wrong with
    // the file. In the others the quotes are part of the searched text. Ports are tried just
    // outside their range, at 0 and 65536, and a port given as a string is refused, not converted.
    const Case cases[] = {
        {"{ not json", "not valid JSON"},
        {"[1, 2]", "one JSON object"},
        {R"({"service_hots": "x"})", "\"service_hots\""},
        {R"({"service_port": "443"})", "\"service_port\""},
        {R"({"service_port": 70000})", "\"service_port\""},
        {R"({"connect_timeout_ms": 0})", "\"connect_timeout_ms\""},
        {R"({"integrator_key": "[QRVL-not-a-guid]"})", "\"integrator_key\""},
        {R"({"ws_nonce": "short"})", "\"ws_nonce\""},
        {R"({"login_api_password": "secret-too-long"})", "\"login_api_password\""},
        {R"({"api_namespace": "https://www.docusign.net/API/3.0"})", "\"api_namespace\""},
        {R"({"return_page_base_url": "http://127.0.0.1/DocuSign/"})", "\"return_page_base_url\""},
        {R"({"assertion_id": "5E4D3C2B-1A09-4F8E-9D7C-6B5A49382716"})", "\"assertion_id\""},
        {R"({"why_sign_up_host": "http://www.docusign.com"})", "\"why_sign_up_host\""},
        {R"({"why_sign_up_host": "www.docusign.com:"})", "\"why_sign_up_host\""},
        {R"({"why_sign_up_host": "www.docusign.com:0"})", "\"why_sign_up_host\""},
        {R"({"why_sign_up_host": "www.docusign.com:65536"})", "\"why_sign_up_host\""},
        {R"({"why_sign_up_host": "www.docusign.com/x"})", "\"why_sign_up_host\""},
        {R"({"why_sign_up_host": ""})", "\"why_sign_up_host\""},
    };
    for (const auto& c : cases) {
        write(c.text);
        try {
            ServiceSettings::load(m_path);
            // Does not end the test, so the remaining cases still run. An exception of another
            // type is not caught below and fails the test.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SettingsError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.must_name), std::string::npos) << message;
            EXPECT_NE(message.find(m_path), std::string::npos) << message;
            // Can only fail for the login_api_password case, the one text that holds this value.
            EXPECT_EQ(message.find("secret-too-long"), std::string::npos) << message;
        }
    }
}

TEST(SettingsDescription, RedactsSecrets) {
    ServiceSettings s;
    const std::string text = s.describe();
    EXPECT_NE(text.find("service_host = localhost"), std::string::npos);
    // Searching for an empty text gives 0, not npos, so this check and the next need defaults that
    // are not empty.
    EXPECT_EQ(text.find(s.login_api_password), std::string::npos);
    EXPECT_EQ(text.find(s.distributor_password), std::string::npos);
    EXPECT_NE(text.find("login_api_password = (set)"), std::string::npos);
}

} // namespace
