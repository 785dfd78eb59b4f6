// The Sign and Send flows and the re-issue against the local service: what they
// send in which order, what they hand back, results that do not fit their
// buffers, and each operation's failure passing through unchanged.
#include "platform/utf8.h"
#include "plugin_fixture.h"
#include "service/failures.h"
#include "service/service_settings.h"
#include "session/flows.h"
#include "session/text_encoding.h"
#include "sim_process.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using qv_test::SimProcess;

constexpr char kEmail[] = "demo@quarvel.example";
constexpr char kPassword[] = "demo-pass-1";

struct Buffers {
    std::array<char, session::kTokenAddressSize> address{};
    std::array<char, session::kEnvelopeIdSize> envelope{};
    std::array<char, session::kRecipientEmailSize> recipient{};
};

class Flows : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved = service::ServiceSettings::current();
        service::ServiceSettings::set_current(sim().settings_for_client());
        sim().reset_faults();
        service::connection_ok = true;
        service::first_login_pending = false;
        const auto pdf = qvtest::sample_pdf("flows.pdf");
        m_document.reset(session::load_document_base64(platform::to_utf16(pdf.string()).c_str()));
    }
    void TearDown() override {
        sim().reset_faults();
        service::ServiceSettings::set_current(m_saved);
    }
    static SimProcess& sim() { return SimProcess::shared(); }

    /// The SOAP operations the service saw from `from` (an earlier log size) on.
    static std::vector<std::string> operations_since(std::size_t from) {
        const auto log = sim().request_log();
        std::vector<std::string> names;
        for (std::size_t i = from; i < log.size(); ++i)
            if (const std::string op = log[i].value("operation", ""); !op.empty())
                names.push_back(op);
        return names;
    }

    bool sign(Buffers& b) {
        return qvtest::off_ui_thread([&] {
            return session::run_sign_flow(kEmail, kPassword, m_document.get(), "flows.pdf",
                                          b.address, b.envelope, b.recipient);
        });
    }
    bool send(Buffers& b) {
        return qvtest::off_ui_thread([&] {
            return session::run_send_flow(kEmail, kPassword, nullptr, 0, m_document.get(),
                                          "flows.pdf", b.address, b.envelope);
        });
    }

    std::string base() const { return "https://localhost:" + std::to_string(sim().https_port()); }

    std::unique_ptr<char[]> m_document;
    service::ServiceSettings m_saved;
};

TEST_F(Flows, SignEndsWithTheSigningAddressForTheMemberAsItsOnlySigner) {
    qvtest::PluginHost plugin;
    Buffers b;
    const std::size_t from = sim().request_log().size();
    ASSERT_TRUE(sign(b));
    EXPECT_EQ(operations_since(from),
              (std::vector<std::string>{"Login", "CreateEnvelope", "SendEnvelope",
                                        "RequestRecipientToken"}));
    EXPECT_EQ(std::string(b.address.data()).rfind(base() + "/Signing/StartInSession.aspx?t=", 0),
              0u)
        << b.address.data();
    EXPECT_STRNE(b.envelope.data(), "");
    EXPECT_STREQ(b.recipient.data(), kEmail);

    const std::string created = sim().last_body("CreateEnvelope").value_or("");
    EXPECT_EQ(created.find("<Recipient>"), created.rfind("<Recipient>")) << "one recipient";
    EXPECT_NE(created.find(kEmail), std::string::npos);
    const std::string token = sim().last_body("RequestRecipientToken").value_or("");
    EXPECT_NE(token.find("processing_sign_on_finish later.html?app_title=Quarvel Reader"),
              std::string::npos);
}

TEST_F(Flows, ReissueGivesAFreshAddressForTheSameEnvelope) {
    qvtest::PluginHost plugin;
    Buffers b;
    ASSERT_TRUE(sign(b));
    std::array<char, session::kReissuedAddressSize> again{};
    const std::size_t from = sim().request_log().size();
    ASSERT_TRUE(qvtest::off_ui_thread([&] {
        return session::reissue_recipient_token(kPassword, b.envelope.data(), kEmail,
                                                b.recipient.data(), again);
    }));
    EXPECT_EQ(operations_since(from),
              (std::vector<std::string>{"RequestEnvelope", "RequestRecipientToken"}));
    EXPECT_EQ(std::string(again.data()).rfind(base() + "/Signing/StartInSession.aspx?t=", 0), 0u);
    EXPECT_STRNE(again.data(), b.address.data());
}

struct EditionCase {
    const char* name;
    qvhost::Edition edition;
    const char* return_address_tail;
};

void PrintTo(const EditionCase& c, std::ostream* os) {
    *os << c.name;
}

class SendFlow : public Flows, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(SendFlow, EndsWithTheConsoleOfADraftWithoutRecipientsThatReturnsNamingTheEdition) {
    qvtest::PluginHost plugin(qvhost::UiForm::classic, qvhost::language_english,
                              GetParam().edition);
    Buffers b;
    const std::size_t from = sim().request_log().size();
    ASSERT_TRUE(send(b));
    EXPECT_EQ(operations_since(from),
              (std::vector<std::string>{"Login", "CreateEnvelope", "RequestSenderToken"}));
    EXPECT_NE(std::string(b.address.data()).find("StartConsole=1"), std::string::npos);
    EXPECT_STRNE(b.envelope.data(), "");
    const std::string created = sim().last_body("CreateEnvelope").value_or("");
    EXPECT_EQ(created.find("<Recipients>"), std::string::npos);
    const std::string token = sim().last_body("RequestSenderToken").value_or("");
    EXPECT_NE(token.find(service::ServiceSettings::current().return_page_base_url +
                         GetParam().return_address_tail),
              std::string::npos)
        << token;
}

INSTANTIATE_TEST_SUITE_P(
    Editions, SendFlow,
    ::testing::Values(EditionCase{"Reader", qvhost::Edition::reader,
                                  "change_on_send_complete?app_title=Quarvel Reader<"},
                      EditionCase{"Tessary", qvhost::Edition::tessary,
                                  "change_on_send_complete?app_title=Quarvel Tessary<"}));

// A result that does not fit its buffer is a failure: the flow answers false
// and leaves that buffer as it was, never a cut address.
struct SmallBufferCase {
    const char* name;
    bool send;
    std::size_t address_size;
    std::size_t envelope_size;
    std::size_t recipient_size;
};

void PrintTo(const SmallBufferCase& c, std::ostream* os) {
    *os << c.name;
}

class SmallBuffers : public Flows, public ::testing::WithParamInterface<SmallBufferCase> {};

TEST_P(SmallBuffers, AResultLongerThanItsBufferFailsAndIsNotWritten) {
    qvtest::PluginHost plugin;
    const SmallBufferCase& c = GetParam();
    std::vector<char> address(c.address_size, '#'), envelope(c.envelope_size, '#'),
        recipient(c.recipient_size, '#');
    const bool ok = qvtest::off_ui_thread([&] {
        return c.send ? session::run_send_flow(kEmail, kPassword, nullptr, 0, m_document.get(),
                                               "flows.pdf", address, envelope)
                      : session::run_sign_flow(kEmail, kPassword, m_document.get(), "flows.pdf",
                                               address, envelope, recipient);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(address.begin(), address.end()), std::string(c.address_size, '#'));
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallBuffers,
                         ::testing::Values(SmallBufferCase{"SigningAddress", false, 24, 50, 100},
                                           SmallBufferCase{"EnvelopeId", false, 1024, 8, 100},
                                           SmallBufferCase{"RecipientEmail", false, 1024, 50, 20},
                                           SmallBufferCase{"SenderAddress", true, 24, 50, 0},
                                           SmallBufferCase{"SendEnvelopeId", true, 1024, 8, 0}));

TEST(CopyResult, FitsWithItsTerminatorOrLeavesTheBufferAlone) {
    struct Case {
        const char* text;
        std::size_t size;
        bool fits;
    };
    for (const Case& c : {Case{"", 1, true}, Case{"abc", 4, true}, Case{"abcd", 4, false},
                          Case{"abc", 0, false}, Case{"abcdefgh", 4, false}}) {
        std::vector<char> buffer(c.size, '#');
        EXPECT_EQ(session::copy_result(c.text, buffer), c.fits) << c.text << " in " << c.size;
        if (c.fits)
            EXPECT_STREQ(buffer.data(), c.text);
        else
            EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(c.size, '#'));
    }
}

// Each operation's failure leaves the flow as the operation threw it.
struct FailureCase {
    const char* name;
    bool send;
    const char* operation;
    const char* fault;
    std::string expected; ///< the thrown text; empty for the no-connection text
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failures : public Flows, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, PassThroughUnchanged) {
    qvtest::PluginHost plugin;
    const FailureCase& c = GetParam();
    sim().arm_fault(c.fault, 1, c.operation);
    Buffers b;
    std::string thrown;
    bool plain = false;
    try {
        c.send ? send(b) : sign(b);
        ADD_FAILURE() << "the flow returned";
    } catch (const char* text) {
        plain = true;
        thrown = text;
    } catch (const service::QuarvelException& e) {
        thrown = e.what();
    }
    if (c.expected.empty()) {
        EXPECT_TRUE(plain);
        EXPECT_EQ(thrown, service::kInternetConnectionRequired);
    } else {
        EXPECT_FALSE(plain);
        EXPECT_EQ(thrown, c.expected);
    }
    EXPECT_STREQ(b.address.data(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, Failures,
    ::testing::Values(FailureCase{"SignLoginReset", false, "Login", "reset", ""},
                      FailureCase{"SignCreateEnvelopeReset", false, "CreateEnvelope", "reset", ""},
                      FailureCase{"SignSendEnvelopeReset", false, "SendEnvelope", "reset", ""},
                      FailureCase{"SignTokenReset", false, "RequestRecipientToken", "reset", ""},
                      FailureCase{"SignCreateEnvelopeReason", false, "CreateEnvelope",
                                  "status500_with_reason", "The service failed on purpose."},
                      FailureCase{"SignTokenReason", false, "RequestRecipientToken",
                                  "status500_with_reason", "The service failed on purpose."},
                      FailureCase{"SendCreateEnvelopeReset", true, "CreateEnvelope", "reset", ""},
                      FailureCase{"SendTokenReason", true, "RequestSenderToken",
                                  "status500_with_reason", "The service failed on purpose."}));

TEST_F(Flows, TheEnvelopeIsKeptWhenOnlyTheTokenFails) {
    qvtest::PluginHost plugin;
    sim().arm_fault("reset", 1, "RequestRecipientToken");
    Buffers b;
    EXPECT_THROW(sign(b), const char*);
    EXPECT_STRNE(b.envelope.data(), "");
    EXPECT_STREQ(b.recipient.data(), kEmail);
    EXPECT_STREQ(b.address.data(), "");
}

} // namespace
