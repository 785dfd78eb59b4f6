// The envelope list's operations (RequestStatusesEx, RequestStatusChanges,
// VoidEnvelope, CorrectAndResendEnvelope) against a loopback server with canned
// answers: the requests they send, what they read from the answers, and each
// failure as the kind and reason it is reported with.
#include "service/operations.h"
#include "service/soap_writer.h"
#include "tests/plugin/service/document_service.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace service;
using qv_test::CannedAnswer;
using qv_test::DocumentService;
using qv_test::soap_envelope;

constexpr const char* kUser = "ann@example.com";
// The markup characters force the writers to escape the password, or the request would not be
// well-formed XML.
constexpr const char* kPassword = "pa&ss<1>";
constexpr const char* kAccount = "acct-1";

// Builds one entry whose recipient Status is always Delivered and comes before the envelope's own,
// so the two can be told apart when read back. The extra text lands between Sent and
// DocumentStatuses and must already be escaped XML. The xsi:nil attribute relies on the xsi prefix
// that soap_envelope declares.
std::string envelope_xml(const std::string& id, const std::string& status,
                         const std::string& created, const std::string& extra = {}) {
    return "<EnvelopeStatus><RecipientStatuses><RecipientStatus><Type>Signer</Type>"
           "<Email>bob@example.com</Email><UserName>Bob &amp; Co</UserName>"
           "<RoutingOrder>2</RoutingOrder><Sent>2024-05-01T09:00:00.000Z</Sent>"
           "<DeclineReason xsi:nil=\"true\"/><Status>Delivered</Status></RecipientStatus>"
           "</RecipientStatuses><TimeGenerated>2024-05-03T00:00:00.000Z</TimeGenerated>"
           "<EnvelopeID>" +
           id + "</EnvelopeID><Subject>Lease " + id + "</Subject><Status>" + status +
           "</Status><Created>" + created + "</Created><Sent>2024-05-01T09:00:00.000Z</Sent>" +
           extra +
           "<DocumentStatuses><DocumentStatus><ID>1</ID><Name>lease.pdf</Name>"
           "</DocumentStatus></DocumentStatuses></EnvelopeStatus>";
}

// The size is independent of the list, so a test can present one page of a larger result, such as
// 250 in total with two usable entries.
std::string statuses_answer(long size, const std::string& list) {
    return soap_envelope(R"(<RequestStatusesExResponse xmlns="http://www.docusign.net/API/3.0">)"
                         "<RequestStatusesExResult><ResultSetSize>" +
                         std::to_string(size) + "</ResultSetSize><EnvelopeStatuses>" + list +
                         "</EnvelopeStatuses></RequestStatusesExResult>"
                         "</RequestStatusesExResponse>");
}

// The operation name forms both wrapper elements, Response and Result, so a script can pass on the
// name it received and answer whichever operation was called. The content is inserted as raw XML.
std::string result_answer(const std::string& operation, const std::string& content) {
    return soap_envelope("<" + operation + R"(Response xmlns="http://www.docusign.net/API/3.0"><)" +
                         operation + "Result>" + content + "</" + operation + "Result></" +
                         operation + "Response>");
}

// Works on state shared by the whole process: connection_ok and the current ServiceSettings. A
// test calls use() before an operation, because the client takes the server's port and CA file
// from those settings.
class EnvelopeOps : public testing::Test {
  protected:
    void SetUp() override { connection_ok = true; }
    void use(const DocumentService& server) { ServiceSettings::set_current(server.settings()); }
    template <typename Body> std::string written(const Body& body) {
        // Must run after use(), since the expected text is made from the same current settings and
        // nonce as the request it is compared with.
        const ServiceSettings& s = ServiceSettings::current();
        std::string out;
        write_soap_request(out, UsernameToken{kUser, kPassword, s.ws_nonce}, body, s);
        return out;
    }
};

// Only OperationFailed is turned into a value; other exceptions pass through and fail the test.
// When the call succeeds, the failure is recorded without stopping the test, and an empty Failure
// is returned.
Failure failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const OperationFailed& e) {
        return e.failure();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

TEST_F(EnvelopeOps, StatusesExSendsTheFilterAndReadsEveryEnvelope) {
    // Three entries go out but two are expected back, because the middle one has no EnvelopeID.
    // The second envelope adds a VoidReason with escaped markup to check that the reader unescapes
    // it.
    const std::string list = envelope_xml("e-1", "Sent", "2024-05-01T08:00:00.000Z") +
                             // An entry without its ID is of no use to a list that acts on IDs.
                             "<EnvelopeStatus><Status>Sent</Status></EnvelopeStatus>" +
                             envelope_xml("e-2", "Voided", "2024-05-02T08:00:00.000Z",
                                          "<VoidReason>wrong &lt;file&gt;</VoidReason>");
    DocumentService server([&](const std::string&, int) {
        return CannedAnswer{200, statuses_answer(250, list)};
    });
    use(server);
    const std::vector<std::string> ids{"e-1", "e-2"};
    // The empty third value is the end of the period. It produces no element at all: the expected
    // text below goes straight from BeginDateTime to EnvelopeIds. The final 100 is the
    // StartAtIndex.
    const StatusFilter filter{kAccount, "2024-04-01T00:00:00Z", "", ids, 100};
    const EnvelopeStatusPage page = call_request_statuses_ex(kUser, kPassword, filter);

    // The size is the total the service states, not the number of entries on this page.
    EXPECT_EQ(page.result_set_size, 250);
    ASSERT_EQ(page.envelopes.size(), 2u);
    const EnvelopeStatus& first = page.envelopes[0];
    EXPECT_EQ(first.envelope_id, "e-1");
    EXPECT_EQ(first.subject, "Lease e-1");
    EXPECT_EQ(first.status, "Sent");
    EXPECT_EQ(first.created_time, "2024-05-01T08:00:00.000Z");
    EXPECT_EQ(first.document_names, std::vector<std::string>{"lease.pdf"});
    ASSERT_EQ(first.recipients.size(), 1u);
    EXPECT_EQ(first.recipients[0].user_name, "Bob & Co");
    // The recipient's Delivered and the envelope's Sent, checked above, must not be mixed up,
    // although both elements are named Status.
    EXPECT_EQ(first.recipients[0].status, "Delivered");
    EXPECT_EQ(first.recipients[0].routing_order, 2);
    EXPECT_EQ(page.envelopes[1].void_reason, "wrong <file>");

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].get_header_value("SOAPAction"),
              "\"https://www.docusign.net/API/3.0/RequestStatusesEx\"");
    EXPECT_EQ(seen[0].body,
              written(RequestStatusesExBody{kAccount, "2024-04-01T00:00:00Z", "", ids, 100}));
    // The filter's elements in the order the service's schema gives them.
    EXPECT_NE(seen[0].body.find("<EnvelopeStatusFilter><AccountId>acct-1</AccountId>"
                                "<BeginDateTime>2024-04-01T00:00:00Z</BeginDateTime>"
                                "<EnvelopeIds><EnvelopeId>e-1</EnvelopeId><EnvelopeId>e-2"
                                "</EnvelopeId></EnvelopeIds><StartAtIndex>100</StartAtIndex>"
                                "</EnvelopeStatusFilter>"),
              std::string::npos)
        << seen[0].body;
}

TEST_F(EnvelopeOps, AnEmptyListIsAnEmptyPage) {
    DocumentService server([&](const std::string&, int) {
        return CannedAnswer{200, statuses_answer(0, "")};
    });
    use(server);
    const EnvelopeStatusPage page =
        call_request_statuses_ex(kUser, kPassword, StatusFilter{kAccount, "2024-04-01T00:00:00Z"});
    EXPECT_EQ(page.result_set_size, 0);
    EXPECT_TRUE(page.envelopes.empty());
    // Without IDs the element must be missing altogether, not sent empty.
    EXPECT_EQ(server.seen()[0].body.find("<EnvelopeIds>"), std::string::npos);
}

// The checks take the first change's ID and status and the second's time, so they cover each field
// that is read and also show that the order of the answer is kept.
TEST_F(EnvelopeOps, StatusChangesNameTheChangedEnvelopes) {
    DocumentService server([&](const std::string&, int) {
        return CannedAnswer{
            200, result_answer("RequestStatusChanges",
                               "<ResultSetSize>2</ResultSetSize><EnvelopeStatusChanges>"
                               "<EnvelopeStatusChange><EnvelopeID>e-1</EnvelopeID><Status>"
                               "Completed</Status><StatusChanged>2024-05-02T10:00:00.000Z"
                               "</StatusChanged></EnvelopeStatusChange>"
                               "<EnvelopeStatusChange><EnvelopeID>e-2</EnvelopeID><Status>"
                               "Declined</Status><StatusChanged>2024-05-02T11:00:00.000Z"
                               "</StatusChanged></EnvelopeStatusChange>"
                               "</EnvelopeStatusChanges>")};
    });
    use(server);
    const auto changes =
        call_request_status_changes(kUser, kPassword, kAccount, "2024-05-02T09:00:00Z");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].envelope_id, "e-1");
    EXPECT_EQ(changes[0].status, "Completed");
    EXPECT_EQ(changes[1].changed_time, "2024-05-02T11:00:00.000Z");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, written(RequestStatusChangesBody{kAccount, "2024-05-02T09:00:00Z"}));
    // Spells out the filter literally, because the check before it takes its expected text from
    // the very writer being tested.
    EXPECT_NE(seen[0].body.find("<EnvelopeStatusChangeFilter><AccountId>acct-1</AccountId>"
                                "<StatusChangedSince>2024-05-02T09:00:00Z</StatusChangedSince>"
                                "</EnvelopeStatusChangeFilter>"),
              std::string::npos);
}

TEST_F(EnvelopeOps, VoidAndRemindSendWhatTheSchemaDeclares) {
    // One server answers both calls, choosing by operation. Each answer has to report success in
    // its own form, VoidSuccess or CorrectionSucceeded, or the call would throw before the
    // requests could be compared.
    DocumentService server([&](const std::string& op, int) {
        if (op == "VoidEnvelope")
            return CannedAnswer{200, result_answer(op, "<VoidSuccess>true</VoidSuccess>")};
        return CannedAnswer{
            200, result_answer(op, "<RecipientCorrectionStatuses><RecipientCorrectionStatus>"
                                   "<CorrectionSucceeded>true</CorrectionSucceeded>"
                                   "</RecipientCorrectionStatus></RecipientCorrectionStatuses>")};
    });
    use(server);
    // The reason is given as plain text. Its angle brackets must reach the server as &lt; and
    // &gt;, as the literal check below requires.
    call_void_envelope(kUser, kPassword, "e-1", "Sent to the <wrong> person");
    RecipientStatus bob;
    bob.user_name = "Bob & Co";
    bob.email = "bob@example.com";
    bob.routing_order = 2;
    const std::vector<RecipientStatus> recipients{bob};
    call_correct_and_resend(kUser, kPassword, "e-1", recipients);

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, written(VoidEnvelopeBody{"e-1", "Sent to the <wrong> person"}));
    EXPECT_NE(seen[0].body.find("<EnvelopeID>e-1</EnvelopeID>"
                                "<Reason>Sent to the &lt;wrong&gt; person</Reason>"),
              std::string::npos);
    EXPECT_EQ(seen[1].get_header_value("SOAPAction"),
              "\"https://www.docusign.net/API/3.0/CorrectAndResendEnvelope\"");
    // A reminder is written as a correction that changes nothing: the recipient's present name,
    // address and routing order go out as the Previous values, followed by Resend set to true. The
    // ampersand in the name must arrive escaped.
    EXPECT_NE(seen[1].body.find("<Correction><EnvelopeID>e-1</EnvelopeID><RecipientCorrections>"
                                "<RecipientCorrection><PreviousUserName>Bob &amp; Co"
                                "</PreviousUserName><PreviousEmail>bob@example.com"
                                "</PreviousEmail><PreviousRoutingOrder>2</PreviousRoutingOrder>"
                                "<Resend>true</Resend></RecipientCorrection>"
                                "</RecipientCorrections></Correction>"),
              std::string::npos)
        << seen[1].body;
}

// Each operation, called against one canned answer.
enum class Op { statuses, changes, void_envelope, remind };

// Lets one parameterized test reach four operations with different signatures. Results are
// dropped, since the cases look only at the exception. A new Op value needs its own branch here;
// without one the function returns without calling anything, and failure_of reports that nothing
// failed.
void call(Op op) {
    // One default recipient, so the reminder request has somebody to name. The other operations
    // ignore it.
    const std::vector<RecipientStatus> recipients(1);
    switch (op) {
    case Op::statuses:
        call_request_statuses_ex(kUser, kPassword, StatusFilter{kAccount, "2024-04-01T00:00:00Z"});
        return;
    case Op::changes:
        call_request_status_changes(kUser, kPassword, kAccount, "2024-04-01T00:00:00Z");
        return;
    case Op::void_envelope:
        call_void_envelope(kUser, kPassword, "e-1", "why");
        return;
    case Op::remind:
        call_correct_and_resend(kUser, kPassword, "e-1", recipients);
        return;
    }
}

struct FailureCase {
    const char* name;
    Op op;
    CannedAnswer answer;
    FailureKind kind;
    // Text the reason must contain. An empty string is found in every string, so such a case
    // checks the kind alone, as statuses_cut_off does.
    const char* reason_holds;
};

// Needs to sit in the same namespace as FailureCase for gtest to find it; the case name then
// replaces a byte dump in failure messages.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Inherits the flag reset and use() from EnvelopeOps, so each case starts with connection_ok true
// and its own server.
class EnvelopeOpFailure : public EnvelopeOps, public testing::WithParamInterface<FailureCase> {};

TEST_P(EnvelopeOpFailure, IsReportedWithItsKindAndReason) {
    DocumentService server([](const std::string&, int) { return GetParam().answer; });
    use(server);
    // No capture is needed because GetParam() is static.
    const Failure f = failure_of([] { call(GetParam().op); });
    EXPECT_EQ(f.kind, GetParam().kind);
    EXPECT_NE(f.reason.find(GetParam().reason_holds), std::string::npos) << f.reason;
}

// Sent for listing, changes, voiding and reminding alike. The wording fits only one of them, which
// is enough here: the cases check that the service's ErrorReason reaches the caller.
const std::string kFault = qv_test::fault_answer("Envelope status is not valid for void");
// A well-formed envelope that answers none of the operations, used to separate a missing result
// from unreadable XML.
const std::string kNoResult = soap_envelope("<Other/>");

// HTTP 200 alone is not success: VoidSuccess false, CorrectionSucceeded false and an empty
// reminder result must each be refused, the second naming the recipient's address. The 503 body is
// not XML, so the reason has to fall back on the status code. In statuses_cut_off the answer
// leaves in pieces of 100 bytes and is dropped after 300, three pieces in and well before its end,
// which makes it a lost connection and not a refusal.
INSTANTIATE_TEST_SUITE_P(
    Answers, EnvelopeOpFailure,
    testing::Values(
        FailureCase{
            "statuses_fault", Op::statuses, {500, kFault}, FailureKind::refused, "not valid"},
        FailureCase{"statuses_no_result",
                    Op::statuses,
                    {200, kNoResult},
                    FailureKind::refused,
                    "no list of envelopes"},
        FailureCase{"statuses_not_xml",
                    Op::statuses,
                    {200, "<<<"},
                    FailureKind::refused,
                    "no list of envelopes"},
        FailureCase{"statuses_cut_off",
                    Op::statuses,
                    {200, statuses_answer(1, envelope_xml("e-1", "Sent", "x")), 100,
                     std::chrono::milliseconds(0), 300},
                    FailureKind::connection_lost,
                    ""},
        FailureCase{"changes_fault", Op::changes, {500, kFault}, FailureKind::refused, "not valid"},
        FailureCase{"changes_no_result",
                    Op::changes,
                    {200, kNoResult},
                    FailureKind::refused,
                    "status changes"},
        FailureCase{"void_fault",
                    Op::void_envelope,
                    {500, kFault},
                    FailureKind::refused,
                    "not valid for void"},
        FailureCase{"void_not_done",
                    Op::void_envelope,
                    {200, result_answer("VoidEnvelope", "<VoidSuccess>false</VoidSuccess>")},
                    FailureKind::refused,
                    "did not void"},
        FailureCase{"void_no_result",
                    Op::void_envelope,
                    {200, kNoResult},
                    FailureKind::refused,
                    "whether the envelope was voided"},
        FailureCase{
            "void_status_only", Op::void_envelope, {503, "busy"}, FailureKind::refused, "503"},
        FailureCase{"remind_fault", Op::remind, {500, kFault}, FailureKind::refused, "not valid"},
        FailureCase{"remind_not_done",
                    Op::remind,
                    {200, result_answer("CorrectAndResendEnvelope",
                                        "<RecipientCorrectionStatuses><RecipientCorrectionStatus>"
                                        "<CorrectionSucceeded>false</CorrectionSucceeded>"
                                        "<RecipientCorrection><PreviousEmail>bob@example.com"
                                        "</PreviousEmail></RecipientCorrection>"
                                        "</RecipientCorrectionStatus>"
                                        "</RecipientCorrectionStatuses>")},
                    FailureKind::refused,
                    "bob@example.com"},
        FailureCase{"remind_nothing_said",
                    Op::remind,
                    {200, result_answer("CorrectAndResendEnvelope", "")},
                    FailureKind::refused,
                    "no reminder"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
