// Every service operation against the local service over real TLS: the success
// path, each failure the service or the network can produce, and what the two
// process-wide flags and the connection-check dialog see.
#include "request_log.h"
#include "service/envelope_lookup.h"
#include "service/soap_writer.h"
#include "service/transaction_id.h"
#include "tests/plugin/service/service_fixture.h"
#include "tests/plugin/service/tls_test_server.h"

#include <array>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qv_test;
using service::call_login;

// A draft envelope (for the sender console) and a sent one (for signing), made
// by the demo member with the service in good order.
struct Envelopes {
    std::string account_id;
    std::string user_name;
    std::string draft_id;
    std::string sent_id;
};

class Operations : public ServiceTest {
  protected:
    Envelopes prepare() {
        Envelopes e;
        EXPECT_TRUE(
            call_login(kDemoEmail, kDemoPassword, true, nullptr, e.account_id, &e.user_name));
        const std::array<std::string_view, 1> me{kDemoEmail};
        EXPECT_TRUE(service::call_create_envelope(e.account_id, "JVBERi0xLjQKJSVFT0YK", api_user(),
                                                  kDemoPassword, me, true, e.user_name, "draft",
                                                  e.draft_id));
        EXPECT_TRUE(service::call_create_envelope(e.account_id, "JVBERi0xLjQKJSVFT0YK", api_user(),
                                                  kDemoPassword, me, true, e.user_name, "signing",
                                                  e.sent_id));
        std::string name, email;
        EXPECT_TRUE(service::call_send_envelope(api_user(), kDemoPassword, e.sent_id, e.account_id,
                                                name, email));
        return e;
    }
};

TEST_F(Operations, LoginGivesFirstAccountAndUserNameAndTellsTheDialog) {
    RecordingDialog dialog;
    std::string account_id, user_name;
    service::connection_ok = false;
    EXPECT_TRUE(call_login(kDemoEmail, kDemoPassword, true, &dialog, account_id, &user_name));
    EXPECT_FALSE(account_id.empty());
    EXPECT_EQ(user_name, "Demo Signer");
    EXPECT_TRUE(service::connection_ok);
    EXPECT_FALSE(service::first_login_pending);
    EXPECT_EQ(dialog.received(), std::vector<std::string>{"ESTABLISHED"});
    EXPECT_EQ(dialog.releases(), 0);
}

TEST_F(Operations, LoginWithAWrongPasswordIsRefusedAndLeavesTheConnectionFlag) {
    RecordingDialog dialog;
    service::connection_ok = false;
    std::string account_id;
    Result r = run_operation(
        [&] { return call_login(kDemoEmail, "wrong", false, &dialog, account_id, nullptr); });
    EXPECT_EQ(r.ended, Ended::invalid_credentials) << ended_name(r.ended);
    EXPECT_FALSE(service::connection_ok);
    EXPECT_FALSE(service::first_login_pending);
    EXPECT_EQ(dialog.received(), std::vector<std::string>{"TIME_OUT"});
}

TEST_F(Operations, LoginAnsweredWithoutAnAccountIsRefusedAfterTellingTheDialog) {
    for (const char* kind : {"status200_without_result", "oversized"}) {
        SCOPED_TRACE(kind);
        sim().arm_fault(kind, 1, "Login");
        RecordingDialog dialog;
        std::string account_id;
        Result r = run_operation([&] {
            return call_login(kDemoEmail, kDemoPassword, true, &dialog, account_id, nullptr);
        });
        EXPECT_EQ(r.ended, Ended::invalid_credentials) << ended_name(r.ended);
        EXPECT_EQ(dialog.received(), std::vector<std::string>{"ESTABLISHED"});
    }
}

TEST_F(Operations, OverlongLoginCredentialsAreRefusedWithoutARequest) {
    const std::size_t before = logged("Login");
    RecordingDialog dialog;
    std::string account_id;
    // 4928 bytes once escaped is the most that fits: 4000 "&" are 20000.
    const std::string password(4000, '&');
    Result r = run_operation(
        [&] { return call_login(kDemoEmail, password, false, &dialog, account_id, nullptr); });
    EXPECT_EQ(r.ended, Ended::invalid_credentials) << ended_name(r.ended);
    EXPECT_EQ(logged("Login"), before);
    EXPECT_EQ(dialog.received().size(), 1u); // the dialog is told, so it closes
}

TEST_F(Operations, CreateEnvelopeSendsExactlyTheWritersBytes) {
    std::string account_id, user_name;
    ASSERT_TRUE(call_login(kDemoEmail, kDemoPassword, true, nullptr, account_id, &user_name));
    const std::array<std::string_view, 2> emails{kDemoEmail, "second@example.com"};
    const std::string pdf = "JVBERi0xLjQKJcOkw7zDtsOfCjEgMCBvYmoKPDw+PgplbmRvYmoKJSVFT0YK";
    std::string envelope_id;
    ASSERT_TRUE(service::call_create_envelope(account_id, pdf, api_user(), kDemoPassword, emails,
                                              false, "", "Quarterly & <annual> report.pdf",
                                              envelope_id));
    EXPECT_FALSE(envelope_id.empty());

    std::string expected;
    service::write_soap_request(expected, {api_user(), kDemoPassword, m_settings.ws_nonce},
                                service::CreateEnvelopeBody{account_id, pdf, emails, false, "",
                                                            "Quarterly & <annual> report.pdf"},
                                m_settings);
    // Byte for byte, but for the password, which the service never hands back.
    EXPECT_EQ(sim().last_body("CreateEnvelope"), sim::redact_body(expected, sim::Documents::kept));
}

// A CreateEnvelope whose answer the service drops after storing the envelope:
// the envelope is found by its transaction ID (SynchEnvelope) and, among the
// account's envelopes since just before, by its hidden transaction field; a
// transaction nobody made is found by neither.
TEST_F(Operations, AnEnvelopeWhoseAnswerWasLostIsFoundByItsTransaction) {
    std::string account_id, user_name;
    ASSERT_TRUE(call_login(kDemoEmail, kDemoPassword, true, nullptr, account_id, &user_name));
    const std::time_t before = std::time(nullptr) - 300;
    std::tm tm{};
    gmtime_r(&before, &tm);
    char since[32];
    std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%SZ", &tm);

    const std::string transaction = service::new_transaction_id();
    sim().arm_fault("lost_answer", 1, "CreateEnvelope");
    const std::array<std::string_view, 1> me{kDemoEmail};
    std::string lost_id;
    bool refused = true;
    Result r = run_operation([&] {
        return service::call_create_envelope(account_id, "JVBERi0xLjQKJSVFT0YK", api_user(),
                                             kDemoPassword, me, true, user_name, "lost", lost_id,
                                             transaction, &refused);
    });
    ASSERT_EQ(r.ended, Ended::no_connection) << ended_name(r.ended);
    EXPECT_FALSE(refused) << "no answer is no refusal";

    const auto synched =
        service::call_synch_envelope(api_user(), kDemoPassword, transaction, account_id);
    ASSERT_TRUE(synched);
    EXPECT_EQ(synched->status, "Created");
    const auto listed = service::find_envelope_by_transaction_field(api_user(), kDemoPassword,
                                                                    account_id, since, transaction);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->envelope_id, synched->envelope_id);

    const std::string nobody = service::new_transaction_id();
    EXPECT_FALSE(service::call_synch_envelope(api_user(), kDemoPassword, nobody, account_id));
    EXPECT_FALSE(service::find_envelope_by_transaction_field(api_user(), kDemoPassword, account_id,
                                                             since, nobody));
}

TEST_F(Operations, AnErrorAnswerToCreateEnvelopeIsARefusal) {
    std::string account_id;
    ASSERT_TRUE(call_login(kDemoEmail, kDemoPassword, false, nullptr, account_id));
    sim().arm_fault("status500_with_reason", 1, "CreateEnvelope");
    const std::array<std::string_view, 1> me{kDemoEmail};
    std::string id;
    bool refused = false;
    Result r = run_operation([&] {
        return service::call_create_envelope(account_id, "JVBERi0xLjQKJSVFT0YK", api_user(),
                                             kDemoPassword, me, false, "", "s", id,
                                             service::new_transaction_id(), &refused);
    });
    EXPECT_EQ(r.ended, Ended::quarvel_exception) << ended_name(r.ended);
    EXPECT_TRUE(refused);
}

TEST_F(Operations, SignSequenceGivesASigningAddress) {
    Envelopes e = prepare();
    std::string name, email;
    // SendEnvelope of an already sent envelope is refused; send a fresh one.
    const std::array<std::string_view, 1> me{kDemoEmail};
    std::string id;
    ASSERT_TRUE(service::call_create_envelope(e.account_id, "JVBERi0K", api_user(), kDemoPassword,
                                              me, true, e.user_name, "s", id));
    ASSERT_TRUE(
        service::call_send_envelope(api_user(), kDemoPassword, id, e.account_id, name, email));
    EXPECT_EQ(name, "Demo Signer");
    EXPECT_EQ(email, kDemoEmail);

    service::set_app_title_provider([] { return std::string("Quarvel Tessary"); });
    std::string url;
    ASSERT_TRUE(
        service::call_request_recipient_token(api_user(), kDemoPassword, id, name, email, url));
    EXPECT_TRUE(url.starts_with("https://")) << url;
    auto body = sim().last_body("RequestRecipientToken");
    ASSERT_TRUE(body);
    EXPECT_NE(
        body->find("processing_sign_on_finish later.html?app_title=Quarvel Tessary</OnCancel>"),
        std::string::npos);
}

TEST_F(Operations, SenderAddressComesBackWithPlainAmpersands) {
    Envelopes e = prepare();
    std::string url;
    ASSERT_TRUE(service::call_request_sender_token(
        api_user(), kDemoPassword, e.draft_id, e.account_id,
        m_settings.return_page_base_url + "change_on_send_complete?app_title=Quarvel Reader", url));
    EXPECT_NE(url.find('&'), std::string::npos) << url;
    EXPECT_EQ(url.find("&amp;"), std::string::npos) << url;
}

TEST_F(Operations, EnvelopeReadBackNamesItsFirstRecipient) {
    Envelopes e = prepare();
    std::string user_name;
    ASSERT_TRUE(service::call_request_envelope(api_user(), kDemoPassword, e.sent_id, user_name));
    EXPECT_EQ(user_name, "Demo Signer");
    std::string url;
    ASSERT_TRUE(service::call_get_authentication_token(api_user(), kDemoPassword, e.sent_id, url));
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_EQ(url.find("&amp;"), std::string::npos) << url;
}

// One operation as the failure table sees it.
struct OperationCase {
    const char* operation; ///< the service's name for it, for arming faults
    std::function<bool(const Envelopes&, const std::string& api_user)> call;
    Ended on_500_with_reason;
    Ended on_500_without_reason;
    Ended on_200_without_result;
};

void PrintTo(const OperationCase& c, std::ostream* os) {
    *os << c.operation;
}

bool login(const Envelopes&, const std::string&) {
    std::string id, name;
    return call_login(kDemoEmail, kDemoPassword, true, nullptr, id, &name);
}

const std::vector<OperationCase>& operation_cases() {
    using E = Ended;
    static const auto* cases = new std::vector<OperationCase>{
        {"Login", login, E::invalid_credentials, E::invalid_credentials, E::invalid_credentials},
        {"CreateEnvelope",
         [](const Envelopes& e, const std::string& user) {
             const std::array<std::string_view, 1> me{kDemoEmail};
             std::string id;
             return service::call_create_envelope(e.account_id, "JVBERi0K", user, kDemoPassword, me,
                                                  true, e.user_name, "s", id);
         },
         E::quarvel_exception, E::quarvel_exception, E::quarvel_exception},
        {"SendEnvelope",
         [](const Envelopes& e, const std::string& user) {
             std::string name, email;
             return service::call_send_envelope(user, kDemoPassword, e.draft_id, e.account_id, name,
                                                email);
         },
         E::quarvel_exception, E::quarvel_exception, E::quarvel_exception},
        {"RequestSenderToken",
         [](const Envelopes& e, const std::string& user) {
             std::string url;
             return service::call_request_sender_token(user, kDemoPassword, e.draft_id,
                                                       e.account_id,
                                                       "http://127.0.0.1:1/DocuSign/x", url);
         },
         E::quarvel_exception, E::quarvel_exception, E::quarvel_exception},
        {"RequestRecipientToken",
         [](const Envelopes& e, const std::string& user) {
             std::string url;
             return service::call_request_recipient_token(user, kDemoPassword, e.sent_id,
                                                          e.user_name, kDemoEmail, url);
         },
         E::quarvel_exception, E::quarvel_exception, E::quarvel_exception},
        {"RequestEnvelope",
         [](const Envelopes& e, const std::string& user) {
             std::string name;
             return service::call_request_envelope(user, kDemoPassword, e.sent_id, name);
         },
         E::quarvel_exception, E::quarvel_exception, E::returned_false},
        {"GetAuthenticationToken",
         [](const Envelopes& e, const std::string& user) {
             std::string url;
             return service::call_get_authentication_token(user, kDemoPassword, e.sent_id, url);
         },
         E::quarvel_exception, E::quarvel_exception, E::returned_false},
        {"NewAccount",
         [](const Envelopes&, const std::string&) {
             char message[service::kNewAccountMessageSize];
             return service::call_new_account(u"fault-row@example.com", u"Row", u"row-pass-1",
                                              message, nullptr);
         },
         E::quarvel_exception, E::quarvel_exception, E::plain_text},
    };
    return *cases;
}

class FailureTable : public Operations, public testing::WithParamInterface<OperationCase> {
  protected:
    Result with_fault(const char* kind, const Envelopes& e) {
        sim().arm_fault(kind, 1, GetParam().operation);
        Result r = run_operation([&] { return GetParam().call(e, api_user()); });
        sim().reset_faults();
        return r;
    }
};

TEST_P(FailureTable, ServiceErrorWithAReasonCarryingAttributes) {
    Envelopes e = prepare();
    Result r = with_fault("status500_with_reason", e);
    EXPECT_EQ(r.ended, GetParam().on_500_with_reason) << ended_name(r.ended) << ": " << r.text;
    if (r.ended == Ended::quarvel_exception) {
        EXPECT_EQ(r.text, "The service failed on purpose.");
    }
    EXPECT_TRUE(service::connection_ok);
}

TEST_P(FailureTable, ServiceErrorWithoutAReason) {
    Envelopes e = prepare();
    Result r = with_fault("status500_without_reason", e);
    EXPECT_EQ(r.ended, GetParam().on_500_without_reason) << ended_name(r.ended) << ": " << r.text;
    const std::string op = GetParam().operation;
    if (op == "CreateEnvelope" || op == "NewAccount") {
        // The whole answer, then the note about unsupported characters.
        EXPECT_TRUE(r.text.starts_with("<?xml")) << r.text;
        EXPECT_NE(r.text.find("Server was unable to process request."), std::string::npos);
        EXPECT_TRUE(r.text.ends_with(
            "</soap:Envelope>. There may be some characters cannot be supported. Please check."))
            << r.text;
    } else if (r.ended == Ended::quarvel_exception) {
        EXPECT_NE(r.text.find("500"), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find('<'), std::string::npos) << "no raw answer for users: " << r.text;
    }
}

TEST_P(FailureTable, AnswerWithoutItsResult) {
    Envelopes e = prepare();
    Result r = with_fault("status200_without_result", e);
    EXPECT_EQ(r.ended, GetParam().on_200_without_result) << ended_name(r.ended) << ": " << r.text;
    EXPECT_TRUE(service::connection_ok);
}

TEST_P(FailureTable, ResultBeyondTheFirst6000BytesIsNotSeen) {
    Envelopes e = prepare();
    Result r = with_fault("oversized", e);
    EXPECT_EQ(r.ended, GetParam().on_200_without_result) << ended_name(r.ended) << ": " << r.text;
}

TEST_P(FailureTable, ConnectionTornDownMidAnswer) {
    Envelopes e = prepare();
    Result r = with_fault("reset", e);
    EXPECT_EQ(r.ended, Ended::no_connection) << ended_name(r.ended) << ": " << r.text;
    EXPECT_FALSE(service::connection_ok);
}

TEST_P(FailureTable, RefusedConnection) {
    Envelopes e = prepare();
    service::ServiceSettings nobody = m_settings;
    nobody.service_port = unused_port();
    service::ServiceSettings::set_current(nobody);
    Result r = run_operation([&] { return GetParam().call(e, api_user()); });
    EXPECT_EQ(r.ended, Ended::no_connection) << ended_name(r.ended) << ": " << r.text;
    EXPECT_FALSE(service::connection_ok);
}

TEST_P(FailureTable, CertificateTheCaFileDoesNotVouchFor) {
    Envelopes e = prepare();
    TestCertificate stranger;
    service::ServiceSettings distrustful = m_settings;
    distrustful.ca_file = stranger.pem_path();
    service::ServiceSettings::set_current(distrustful);
    Result r = run_operation([&] { return GetParam().call(e, api_user()); });
    EXPECT_EQ(r.ended, Ended::no_connection) << ended_name(r.ended) << ": " << r.text;
    EXPECT_FALSE(service::connection_ok);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FailureTable, testing::ValuesIn(operation_cases()),
                         [](const auto& info) { return std::string(info.param.operation); });

TEST_F(Operations, DocumentUploadToASilentServerIsGivenUp) {
    // The upload has the long connect allowance; a server that goes silent
    // mid-answer still ends it, by the stall limit.
    Envelopes e = prepare();
    service::ServiceSettings impatient = m_settings;
    impatient.stall_timeout_ms = 1000;
    service::ServiceSettings::set_current(impatient);
    sim().arm_fault("stall", 1, "CreateEnvelope");
    const std::array<std::string_view, 1> me{kDemoEmail};
    std::string id;
    Result r = run_operation([&] {
        return service::call_create_envelope(e.account_id, "JVBERi0K", api_user(), kDemoPassword,
                                             me, true, e.user_name, "s", id);
    });
    EXPECT_EQ(r.ended, Ended::no_connection) << ended_name(r.ended) << ": " << r.text;
    EXPECT_FALSE(service::connection_ok);
}

TEST_F(Operations, ConnectionFlagStaysDownUntilALoginSucceeds) {
    Envelopes e = prepare();
    service::ServiceSettings nobody = m_settings;
    nobody.service_port = unused_port();
    service::ServiceSettings::set_current(nobody);
    std::string url;
    EXPECT_EQ(run_operation([&] {
                  return service::call_get_authentication_token(api_user(), kDemoPassword,
                                                                e.sent_id, url);
              }).ended,
              Ended::no_connection);
    EXPECT_FALSE(service::connection_ok);

    // Other operations that succeed do not bring it back ...
    service::ServiceSettings::set_current(m_settings);
    ASSERT_TRUE(service::call_get_authentication_token(api_user(), kDemoPassword, e.sent_id, url));
    EXPECT_FALSE(service::connection_ok);
    std::string name;
    ASSERT_TRUE(service::call_request_envelope(api_user(), kDemoPassword, e.sent_id, name));
    EXPECT_FALSE(service::connection_ok);
    // ... a Login does.
    std::string account_id;
    ASSERT_TRUE(call_login(kDemoEmail, kDemoPassword, false, nullptr, account_id, nullptr));
    EXPECT_TRUE(service::connection_ok);
}

TEST_F(Operations, NoConnectionTellsTheDialogItTimedOut) {
    service::ServiceSettings nobody = m_settings;
    nobody.service_port = unused_port();
    service::ServiceSettings::set_current(nobody);
    RecordingDialog login_dialog;
    std::string account_id;
    EXPECT_EQ(run_operation([&] {
                  return call_login(kDemoEmail, kDemoPassword, false, &login_dialog, account_id,
                                    nullptr);
              }).ended,
              Ended::no_connection);
    EXPECT_EQ(login_dialog.received(), std::vector<std::string>{"TIME_OUT"});
    EXPECT_EQ(login_dialog.releases(), 0); // Login leaves the dialog to its caller

    RecordingDialog signup_dialog;
    char message[service::kNewAccountMessageSize];
    EXPECT_EQ(run_operation([&] {
                  return service::call_new_account(u"x@example.com", u"X", u"pw", message,
                                                   &signup_dialog);
              }).ended,
              Ended::no_connection);
    EXPECT_EQ(signup_dialog.received(), std::vector<std::string>{"TIME_OUT"});
    EXPECT_EQ(signup_dialog.releases(), 1);
}

TEST_F(Operations, NewAccountThenSigningUpAgainAwaitsActivation) {
    RecordingDialog dialog;
    char message[service::kNewAccountMessageSize];
    // Non-ASCII name and markup characters travel as escaped UTF-8.
    const std::u16string email =
        u"new-member-" + std::u16string(1, u'a' + (::getpid() % 26)) + u"@example.com";
    EXPECT_TRUE(
        service::call_new_account(email, u"Zo\u00eb <Z> & Co", u"p&ss>word1", message, &dialog));
    EXPECT_EQ(dialog.received(), std::vector<std::string>{"ESTABLISHED"});
    EXPECT_EQ(dialog.releases(), 0);
    EXPECT_FALSE(service::first_login_pending);
    auto body = sim().last_body("NewAccount");
    ASSERT_TRUE(body);
    EXPECT_NE(body->find("<MemberUserName>Zo\xC3\xAB &lt;Z&gt; &amp; Co</MemberUserName>"),
              std::string::npos);
    // The password is redacted there; that it travelled escaped shows when
    // the activated member logs in with it, at the end.
    EXPECT_NE(body->find("<MemberPassword>(redacted)</MemberPassword>"), std::string::npos);

    RecordingDialog again;
    Result r = run_operation([&] {
        return service::call_new_account(email, u"Zo\u00eb", u"p&ss>word1", message, &again);
    });
    EXPECT_EQ(r.ended, Ended::plain_text) << ended_name(r.ended);
    EXPECT_EQ(r.text, "To activate your DocuSign account please check your email.");
    EXPECT_STREQ(message, "To activate your DocuSign account please check your email.");
    EXPECT_EQ(again.received(), std::vector<std::string>{"ESTABLISHED"});
    EXPECT_EQ(again.releases(), 1);

    std::string email_utf8(email.begin(), email.end()); // ASCII
    ASSERT_TRUE(sim().activate_pending(email_utf8));
    std::string account_id;
    EXPECT_TRUE(call_login(email_utf8, "p&ss>word1", false, nullptr, account_id, nullptr));
    EXPECT_FALSE(account_id.empty());
}

} // namespace
