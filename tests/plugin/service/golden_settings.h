// Settings with fixed values for the golden request texts, so the files do not
// change when the plug-in's defaults do.
#pragma once

#include "service/service_settings.h"

#include <fstream>
#include <sstream>
#include <string>

namespace qv_test {

inline service::ServiceSettings golden_settings() {
    service::ServiceSettings s;
    s.service_host = "demo.docusign.net";
    s.api_namespace = "http://www.docusign.net/API/3.0";
    s.api_action_base = "https://www.docusign.net/API/3.0";
    s.credential_namespace = "http://www.docusign.net/API/Credential";
    s.account_management_namespace = "http://www.docusign.net/API/AccountManagement";
    s.integrator_key = "[QRVL-11111111-2222-3333-4444-555555555555]";
    s.login_api_user = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    s.login_api_password = "LoginPass1";
    s.ws_nonce = "AAECAwQFBgcICQoLDA0ODw==";
    s.assertion_id = "12345678-90ab-cdef-1234-567890abcdef";
    s.return_page_base_url = "http://127.0.0.1:8480/DocuSign/";
    s.distributor_code = "QRVLD";
    s.referral_code = "QRVLD";
    s.distributor_password = "DistPass12";
    s.pgp_identifier = "99999999-8888-7777-6666-555555555555";
    s.account_api_user = "api@quarvel.example";
    return s;
}

// The caller-side values the golden files were made with.
inline constexpr const char* kUser = "[QRVL-11111111-2222-3333-4444-555555555555]ann@example.com";
inline constexpr const char* kPassword = "s3cret&<pw>";
inline constexpr const char* kEnvelopeId = "9f1e2d3c-0000-4000-8000-000000000001";
inline constexpr const char* kAccountId = "1234567";
inline constexpr const char* kPdf = "JVBERi0xLjQKJcfsj6IK";
/// The transaction ID the CreateEnvelope golden files carry.
inline constexpr const char* kTransactionId = "4f6c1d2e-8a3b-4c5d-9e7f-0a1b2c3d4e5f";

inline std::string read_golden(const std::string& name) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/golden/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace qv_test
