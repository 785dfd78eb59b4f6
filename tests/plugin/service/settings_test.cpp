/*
 * Checks how ServiceSettings turns a JSON file into settings, and how it refuses one it cannot
 * accept. The fixture gives a test its own directory and a path inside it; a test writes text
 * there, loads it, and then looks at the values or at the SettingsError thrown. Many tests are
 * tables walked in a loop, where the same file is overwritten for the next case and failures are
 * recorded without leaving the loop. One test changes environment variables, which belong to the
 * whole process, and puts them back at its end.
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

// SetUp makes the directory but not the file, so a test that does not call write() is testing a
// missing file.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name in the directory name keeps tests of this fixture apart when several run
        // at once as separate processes.
        m_dir =
            fs::temp_directory_path() /
            ("qv-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        m_path = (m_dir / "docusign.json").string();
    }
    // Also removes whatever else a test put in the directory, and runs after a failed test too.
    void TearDown() override { fs::remove_all(m_dir); }
    // Replaces the former content. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next load; binary mode keeps line ends as given, which the column
    // checks depend on.
    void write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }

    fs::path m_dir;
    std::string m_path;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsThatPointAtTheLocalService) {
    ServiceSettings s = ServiceSettings::load(m_path);
    EXPECT_EQ(s.service_host, "localhost");
    EXPECT_EQ(s.api_path, "api/3.0/api.asmx");
    // A bracketed key with a four-letter prefix: 1 + 4 + 1 + 36 for the GUID + 1 = 43.
    EXPECT_EQ(s.integrator_key.size(), 43u);
    EXPECT_EQ(s.ws_nonce.size(), 24u);
    EXPECT_EQ(s.login_api_password.size(), 10u);
    // An "ends with" test: the suffix is ten characters long, so its last occurrence must begin
    // ten characters before the end.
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
    // This key is not in the file, so it must equal the value of a default-constructed object.
    EXPECT_EQ(s.credential_path, ServiceSettings{}.credential_path);
}

// Each broken file is refused with a message naming the key (or the file), and
// never with the value of a secret.
TEST_F(SettingsFile, BrokenFilesAreRefusedNamingTheKey) {
    // must_name is a piece of the expected message. For keys it includes the quotation marks, so
    // the message has to quote the key.
    struct Case {
        const char* text;
        const char* must_name;
    };
    // Many rows are one step away from an accepted value, so that a single rule is at work: a
    // misspelt key is refused rather than skipped, ports end at 65535 (70000 and 65536 fail, as
    // does 0), a number in quotes is not a number, and 1e400 is beyond what a double holds. An
    // empty why_sign_up_host is refused, though an empty usage_report_url is allowed.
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
        {R"({"service_port": 1e400})", "\"service_port\""},
        {R"({"service_port": 1.5})", "\"service_port\""},
        {R"({"stall_timeout_ms": -1})", "\"stall_timeout_ms\""},
        {R"({"connect_timeout_ms": 99999999999999999999999})", "\"connect_timeout_ms\""},
        {R"({"service_host": {"nested": 1}})", "\"service_host\""},
        {R"({"service_host": ["a"]})", "\"service_host\""},
        {R"({"service_host": "a b"})", "\"service_host\""},
        {R"({"service_host": "ok", "api_path": "x", })", "not valid JSON"},
        {R"({"api_path": "/leading"})", "\"api_path\""},
        {R"({"api_path": "has space"})", "\"api_path\""},
        {R"({"api_action_base": "https:///API/3.0"})", "\"api_action_base\""},
        {R"({"credential_namespace": "http://x/API/Credentials"})", "\"credential_namespace\""},
        {R"({"integrator_key": "[QRVl-3f6c2a9e-8d41-4b7a-9c05-1e2f3a4b5c6d]"})",
         "\"integrator_key\""},
        {R"({"ws_nonce": "c2VjcmV0LW5vbmNlLTEy*w=="})", "\"ws_nonce\""},
        {R"({"distributor_code": "QRVL1"})", "\"distributor_code\""},
        {R"({"account_api_user": "a@b@c"})", "\"account_api_user\""},
        {R"({"return_page_base_url": "http://127.0.0.1:80x/DocuSign/"})",
         "\"return_page_base_url\""},
        {R"({"usage_report_url": "http://h/desktop/reader/docusign.phpx"})",
         "\"usage_report_url\""},
        {R"({"usage_report_url": "ftp://h/desktop/reader/docusign.php"})", "\"usage_report_url\""},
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
            // Only the exception matters here. One of another type is not caught below and fails
            // the test, so parser and conversion errors must arrive as SettingsError.
            ServiceSettings::load(m_path);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SettingsError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.must_name), std::string::npos) << message;
            EXPECT_NE(message.find(m_path), std::string::npos) << message;
            // Bites on the login_api_password row, whose value is this text; the message may name
            // the key but not quote what was given.
            EXPECT_EQ(message.find("secret-too-long"), std::string::npos) << message;
        }
    }
}

// Values of every accepted form, as the real service and the local one use them.
TEST_F(SettingsFile, WellFormedValuesAreAccepted) {
    write(R"({"service_host": "demo.docusign.net", "api_path": "api/3.0/api.asmx",
              "api_namespace": "http://www.docusign.net/API/3.0",
              "api_action_base": "https://demo.docusign.net/API/3.0",
              "integrator_key": "[ABCD-01234567-89ab-cdef-0123-456789abcdef]",
              "ws_nonce": "AAAAAAAAAAAAAAAAAAAAAA==", "login_api_password": "éééééééééé",
              "return_page_base_url": "http://127.0.0.1:8480/DocuSign/",
              "usage_report_url": "https://reports.example:444/desktop/reader/docusign.php",
              "account_api_user": "api@quarvel.example"})");
    ServiceSettings s = ServiceSettings::load(m_path);
    EXPECT_EQ(s.api_action_base, "https://demo.docusign.net/API/3.0");
    // The length rule for the password counts characters, not bytes: ten times é is accepted
    // although it takes 20 bytes. This source file must therefore stay in UTF-8.
    EXPECT_EQ(s.login_api_password.size(), 20u) << "ten characters, twenty bytes of UTF-8";
}

// A value far longer than usual is judged by its form like any other, without
// exhausting the stack on the way.
TEST_F(SettingsFile, VeryLongValuesAreJudgedByTheirForm) {
    struct Case {
        const char* key;
        bool accepted;
    };
    // Only api_path accepts 40000 letters in a row; the same text breaks the form of the other
    // keys listed.
    const Case cases[] = {{"service_host", false},     {"api_path", true},
                          {"api_namespace", false},    {"account_api_user", false},
                          {"usage_report_url", false}, {"login_api_password", false}};
    for (const auto& c : cases) {
        write(std::string("{\"") + c.key + "\": \"" + std::string(40000, 'a') + "\"}");
        try {
            ServiceSettings::load(m_path);
            // Reached only when load returned, so it fails for a key that should have been
            // refused; the handler below covers the opposite mistake.
            EXPECT_TRUE(c.accepted) << "accepted a long " << c.key;
        } catch (const SettingsError& e) {
            EXPECT_FALSE(c.accepted) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.key + "\""),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(SettingsFile, AFileNamedOnPurposeMustExistAndBeAFile) {
    struct Case {
        std::string path;
        ServiceSettings::MissingFile missing;
    };
    // The first row works because nothing has been written to m_path. The last shows that
    // means_defaults excuses only an absent file: a directory at that path is still an error.
    const Case cases[] = {
        {m_path, ServiceSettings::MissingFile::is_an_error},
        {m_dir.string(), ServiceSettings::MissingFile::is_an_error},
        {m_dir.string(), ServiceSettings::MissingFile::means_defaults},
    };
    for (const auto& c : cases) {
        try {
            ServiceSettings::load(c.path, c.missing);
            ADD_FAILURE() << "accepted " << c.path;
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            // "basic_filebuf" is the wording of the C++ library's own error when a directory is
            // read as a file; it must not reach the user in place of a proper message.
            EXPECT_EQ(std::string(e.what()).find("basic_filebuf"), std::string::npos) << e.what();
        }
    }
}

TEST_F(SettingsFile, TheEnvironmentsFileIsRequiredAndTheDefaultPlaceIsNot) {
    const char* saved = std::getenv("QUARVEL_DOCUSIGN_SETTINGS");
    // Copied because the pointer from getenv may become invalid once setenv changes the variable.
    // Afterwards the pointer is only compared with null, which tells an unset variable from an
    // empty one.
    const std::string saved_value = saved ? saved : "";
    setenv("QUARVEL_DOCUSIGN_SETTINGS", m_path.c_str(), 1);
    // The file does not exist yet, and a path given by the environment has to exist; the same call
    // succeeds once the file is written.
    EXPECT_THROW(ServiceSettings::load_configured(), SettingsError);
    write(R"({"service_host": "chosen.example"})");
    EXPECT_EQ(ServiceSettings::load_configured().service_host, "chosen.example");
    // Has to go before the default place is tried, since the variable would otherwise still choose
    // the file.
    unsetenv("QUARVEL_DOCUSIGN_SETTINGS");
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_xdg_value = saved_xdg ? saved_xdg : "";
    // Points the default place at a directory that does not exist, so the settings of whoever runs
    // the test cannot change the result.
    setenv("XDG_CONFIG_HOME", (m_dir / "nowhere").c_str(), 1);
    EXPECT_EQ(ServiceSettings::load_configured().service_host, "localhost");
    if (saved_xdg)
        setenv("XDG_CONFIG_HOME", saved_xdg_value.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Needs no else branch: the variable was already unset above.
    if (saved)
        setenv("QUARVEL_DOCUSIGN_SETTINGS", saved_value.c_str(), 1);
}

TEST(SettingsDescription, RedactsSecrets) {
    ServiceSettings s;
    const std::string text = s.describe();
    EXPECT_NE(text.find("service_host = localhost"), std::string::npos);
    // Searches for the actual default values, so a secret printed under another label would be
    // found too. An empty value would match at position 0 and fail the check.
    EXPECT_EQ(text.find(s.login_api_password), std::string::npos);
    EXPECT_EQ(text.find(s.distributor_password), std::string::npos);
    EXPECT_NE(text.find("login_api_password = (set)"), std::string::npos);
}

} // namespace

// A fault is placed where the user must look: the line and column of the key
// whose value is wrong, or of the character the parser could not read.
TEST_F(SettingsFile, FaultsNameTheirLineColumnAndKey) {
    using Kind = service::SettingsProblem::Kind;
    struct Case {
        const char* text;
        Kind kind;
        const char* key;
        int line;
        int column;
    };
    const Case cases[] = {
        {"{\n  \"service_host\": \"a.example\",\n  \"service_hots\": \"x\"\n}", Kind::unknown_key,
         "service_hots", 3, 3},
        {"{\n  \"service_host\": \"a b\"\n}", Kind::wrong_form, "service_host", 2, 3},
        {"{\"api_path\": \"x\",\n\n    \"service_port\": \"443\"}", Kind::needs_integer,
         "service_port", 3, 5},
        {"{\"service_port\": 70000}", Kind::out_of_range, "service_port", 1, 2},
        {"{\"service_host\": 5}", Kind::needs_text, "service_host", 1, 2},
        {"{\n  \"service_host\": \"ok\",\n  \"api_path\": \"x\", }", Kind::not_json, "", 3, 20},
        {"{\n \"api_path\" \"x\"}", Kind::not_json, "api_path", 2, 15},
        {"[1]", Kind::not_an_object, "", 1, 1},
    };
    for (const auto& c : cases) {
        write(c.text);
        try {
            ServiceSettings::load(m_path);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SettingsError& e) {
            const auto& p = e.problem();
            EXPECT_EQ(p.kind, c.kind) << c.text << "\n" << e.what();
            EXPECT_EQ(p.key, c.key) << c.text;
            EXPECT_EQ(p.file, m_path);
            EXPECT_EQ(p.line, c.line) << c.text << "\n" << e.what();
            EXPECT_EQ(p.column, c.column) << c.text << "\n" << e.what();
            // The place must be in the text shown to the user as well as in the fields of
            // problem().
            const std::string place =
                "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
            EXPECT_NE(std::string(e.what()).find(place), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("byte"), std::string::npos) << e.what();
        }
    }
}

// A CA file the settings name must be a file that can be read; otherwise every
// exchange would fail as if the Internet connection were missing.
TEST_F(SettingsFile, ANamedCaFileMustBeReadable) {
    const std::string readable = (m_dir / "ca.pem").string();
    // Just the opening line of a certificate is enough, because loading checks that the file can
    // be read, not what it contains.
    std::ofstream(readable) << "-----BEGIN CERTIFICATE-----\n";
    struct Case {
        std::string ca_file;
        bool accepted;
    };
    const Case cases[] = {
        {readable, true},
        {(m_dir / "missing.pem").string(), false},
        {m_dir.string(), false},
    };
    for (const auto& c : cases) {
        write("{\n  \"ca_file\": \"" + c.ca_file + "\"\n}");
        try {
            EXPECT_EQ(ServiceSettings::load(m_path).ca_file, c.ca_file);
            EXPECT_TRUE(c.accepted) << c.ca_file;
        } catch (const SettingsError& e) {
            EXPECT_FALSE(c.accepted) << e.what();
            EXPECT_EQ(e.problem().kind, service::SettingsProblem::Kind::ca_file_unusable);
            EXPECT_EQ(e.problem().key, "ca_file");
            EXPECT_EQ(e.problem().line, 2);
            EXPECT_NE(std::string(e.what()).find(c.ca_file), std::string::npos) << e.what();
        }
    }
}
