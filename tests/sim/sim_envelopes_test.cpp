// A member's envelopes at the local service: the filtered list in pages, the
// status changes since a time, voiding, reminders, the lookup by transaction
// id, acting as another recipient, the lost-answer fault and the bandwidth
// limit of request bodies.
#include "signing_flow.h"
#include "sim_process.h"
#include "soap_requests.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace qv_test {
namespace {

// Without a trailing slash, as it is the xmlns value of the operation elements and nothing is
// appended to it.
const char* const kApiNs = "http://www.docusign.net/API/3.0";

// Puts `inner` into the operation's element as it stands. Nothing is escaped here, so callers must
// pass finished XML.
std::string op_request(const DemoLogin& d, const std::string& op, const std::string& inner) {
    return soap_frame(d.username, d.password,
                      "<" + op + " xmlns=\"" + kApiNs + "\">" + inner + "</" + op + ">");
}

// Takes the request's inner XML and not an envelope id, because the list, change and lookup
// operations are not about one known envelope.
HttpResult call(const SimProcess& sim, const DemoLogin& d, const std::string& op,
                const std::string& inner) {
    return sim.post_soap(kApiPath, api_action(op), op_request(d, op, inner));
}

// Both BeginDateTime and StartAtIndex must be present in a filter, or it is refused with error 4,
// so an empty argument becomes an xsi:nil element and is not left out. `begin` is a whole element,
// which lets a caller add a statusQualifier; `start` is only the number.
std::string statuses_filter(const std::string& inner, const std::string& begin = "",
                            const std::string& start = "") {
    const std::string begin_element =
        begin.empty() ? "<BeginDateTime xsi:nil=\"true\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" />"
                      : begin;
    const std::string start_element =
        start.empty() ? "<StartAtIndex xsi:nil=\"true\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" />"
                      : "<StartAtIndex>" + start + "</StartAtIndex>";
    // `inner` goes between the begin and the start index, so the extra conditions of a case keep
    // one fixed place in the filter.
    return "<EnvelopeStatusFilter>" + begin_element + inner + start_element +
           "</EnvelopeStatusFilter>";
}

/// Every value of `tag` in `xml`, in order.
std::vector<std::string> all_texts(const std::string& xml, const std::string& tag) {
    std::vector<std::string> out;
    // The opening tag is matched up to its ">", so asking for Status does not pick up
    // StatusChanged, and an element written with attributes is not found.
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    // `at` is moved past the opening tag before the next search, so each element is taken once:
    // "<A>1</A><A>2</A>" gives 1 and 2.
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        at += open.size();
        out.push_back(xml.substr(at, xml.find(close, at) - at));
    }
    return out;
}

// Sends the control secret that the /_sim/ paths are called with. The false given to parse turns
// an answer that is not JSON into a discarded value instead of an exception, so a test can still
// look at the status.
nlohmann::json control_post(const SimProcess& sim, const std::string& path,
                            const nlohmann::json& body, int* status = nullptr) {
    HttpResult r = sim.https_post(path, body.dump(), "application/json",
                                  {{"X-Sim-Control-Secret", sim.control_secret()}});
    // The status is optional; a caller that leaves it out has to notice a failure by the returned
    // JSON or by the envelope's later state.
    if (status)
        *status = r.status;
    return nlohmann::json::parse(r.body, nullptr, false);
}

// Lets a recipient act through the control path, without a signing session or a page. The reason
// is sent even when empty, which is how the test of declining without one works.
nlohmann::json act(const SimProcess& sim, const std::string& envelope, const std::string& email,
                   const std::string& action, const std::string& reason = "",
                   int* status = nullptr) {
    return control_post(
        sim, "/_sim/recipient",
        {{"envelope_id", envelope}, {"email", email}, {"action", action}, {"reason", reason}},
        status);
}

// Asks as `d`, who must be allowed to see the envelope. The answer has to hold a recipients'
// block, because substr throws when the search for its end finds nothing.
std::string status_of(const SimProcess& sim, const DemoLogin& d, const std::string& envelope) {
    HttpResult r =
        sim.post_soap(kApiPath, api_action("RequestStatusEx"),
                      envelope_request("RequestStatusEx", d.username, d.password, envelope));
    EXPECT_EQ(r.status, 200) << r.body;
    // The envelope's Status follows its recipients' block.
    return element_text(r.body.substr(r.body.find("</RecipientStatuses>")), "Status");
}

// Logs in the second demo member, who serves as the outsider in the refusal tests and needs a real
// account id for them.
DemoLogin multi_login(const SimProcess& sim) {
    auto s = sim.settings_for_client();
    // API calls take the integrator key and the address joined as the user name, while the login
    // request below takes the plain address. The account id stays empty until the login's answer
    // fills it in.
    DemoLogin d{s.integrator_key + "multi@quarvel.example", "multi-pass-1", "multi@quarvel.example",
                ""};
    HttpResult r =
        sim.post_soap(kCredentialPath, login_action(), login_request(s, d.email, d.password));
    d.account_id = element_text(r.body, "AccountID");
    return d;
}

/// A one-page PDF, as the envelope helpers take it (they encode it).
const std::string& a_pdf() {
    // Built at the first call and kept for the whole run, so the returned reference stays valid
    // and the tests share one copy.
    static const std::string pdf = test_pdf({TestPage{}});
    return pdf;
}

// The order counts: the helpers number the routing by position, and tests read the demo signer as
// recipients[0] and the other as recipients[1].
const std::vector<std::pair<std::string, std::string>> kTwoSigners = {
    {"Demo Signer", "demo@quarvel.example"}, {"Other Signer", "other@quarvel.example"}};

TEST(SimEnvelopeList, PagesNewestFirstWithTheTotalAndFilters) {
    // A process of its own, since the totals below are exact and envelopes of other tests would
    // change them. With two envelopes to a page, the four made here need two pages.
    SimProcess sim(SimProcess::Options{{}, {{"status_page_size", 2}}});
    DemoLogin d = demo_login(sim);
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(send_envelope(sim, d, a_pdf(), kTwoSigners));
    // The draft comes last, so it must head a list that runs from the newest to the oldest.
    made.push_back(draft_envelope(sim, d, a_pdf()));

    HttpResult first = call(sim, d, "RequestStatusesEx", statuses_filter(""));
    ASSERT_EQ(first.status, 200) << first.body;
    // The result set's size is the number of all matches, 4, and not the 2 on this page.
    EXPECT_EQ(element_text(first.body, "ResultSetSize"), "4");
    // Index 2 starts right behind the first page, which held the entries 0 and 1.
    HttpResult second = call(sim, d, "RequestStatusesEx", statuses_filter("", "", "2"));
    ASSERT_EQ(second.status, 200) << second.body;
    // Joins the ids of both pages, so an envelope that is repeated or skipped where the pages meet
    // shows up as a wrong list.
    std::vector<std::string> ids = all_texts(first.body, "EnvelopeID");
    for (const auto& id : all_texts(second.body, "EnvelopeID"))
        ids.push_back(id);
    // Made within a second or so: the order is by creation, then by insertion.
    EXPECT_EQ(ids, (std::vector<std::string>{made[3], made[2], made[1], made[0]}));
    // Checks the nesting and that Type comes first within a recipient, which looking up single
    // elements would not show.
    EXPECT_NE(first.body.find("<RecipientStatuses><RecipientStatus><Type>"), std::string::npos);
    // Each envelope names its document, as the WSDL's DocumentStatuses do.
    EXPECT_NE(first.body.find("<DocumentStatuses><DocumentStatus><ID>1</ID><Name>"),
              std::string::npos);

    struct Case {
        const char* name;
        std::string filter;
        std::size_t expected;
    };
    // Earlier than any envelope made here: as a beginning it lets everything through, as an end
    // nothing.
    const std::string past = "2000-01-01T00:00:00Z";
    // The numbers follow from three sent envelopes and one draft. The qualifier Sent leaves out
    // the draft, which was never sent, so 3 remain of 4; Completed gives 0 because nobody has
    // signed.
    const Case cases[] = {
        {"drafts", statuses_filter("<Statuses><Status>Created</Status></Statuses>"), 1},
        {"sent", statuses_filter("<Statuses><Status>Sent</Status></Statuses>"), 3},
        {"any", statuses_filter("<Statuses><Status>Any</Status></Statuses>"), 4},
        {"by id",
         statuses_filter("<EnvelopeIds><EnvelopeId>" + made[1] + "</EnvelopeId></EnvelopeIds>"), 1},
        {"sent since long ago",
         statuses_filter("",
                         "<BeginDateTime statusQualifier=\"Sent\">" + past + "</BeginDateTime>"),
         3},
        {"created before long ago",
         statuses_filter("<EndDateTime>" + past + "</EndDateTime>",
                         "<BeginDateTime>1999-01-01T00:00:00Z</BeginDateTime>"),
         0},
        {"completed ever",
         statuses_filter("", "<BeginDateTime statusQualifier=\"Completed\">" + past +
                                 "</BeginDateTime>"),
         0},
    };
    // Compares the total and not the number of ids, as a page holds at most two of the 3 or 4
    // matches.
    for (const auto& c : cases) {
        HttpResult r = call(sim, d, "RequestStatusesEx", c.filter);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
        EXPECT_EQ(element_text(r.body, "ResultSetSize"), std::to_string(c.expected)) << c.name;
    }
}

TEST(SimEnvelopeList, RefusesFiltersItCannotKeep) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    // Supplies an account that really exists, so the refusal is about whose it is and not about an
    // unknown id.
    DemoLogin multi = multi_login(sim);
    struct Case {
        const char* name;
        std::string filter;
        const char* code;
    };
    // Each row spoils one thing. Error 4 stands for a filter that is incomplete or unreadable, 111
    // for one that reaches for another member's envelopes.
    const Case cases[] = {
        {"no filter", "", "4"},
        {"no BeginDateTime",
         "<EnvelopeStatusFilter><StartAtIndex>0</StartAtIndex></EnvelopeStatusFilter>", "4"},
        {"no StartAtIndex",
         "<EnvelopeStatusFilter><BeginDateTime>2020-01-01T00:00:00Z</BeginDateTime>"
         "</EnvelopeStatusFilter>",
         "4"},
        {"bad date", statuses_filter("", "<BeginDateTime>yesterday</BeginDateTime>"), "4"},
        {"bad qualifier",
         statuses_filter("", "<BeginDateTime statusQualifier=\"Soon\">2020-01-01T00:00:00Z"
                             "</BeginDateTime>"),
         "4"},
        {"bad status", statuses_filter("<Statuses><Status>Lost</Status></Statuses>"), "4"},
        {"bad index", statuses_filter("", "", "-1"), "4"},
        {"another member's account",
         statuses_filter("<AccountId>" + multi.account_id + "</AccountId>"), "111"},
        {"another member",
         statuses_filter("<UserInfo><Email>multi@quarvel.example</Email></UserInfo>"), "111"},
    };
    for (const auto& c : cases) {
        HttpResult r = call(sim, d, "RequestStatusesEx", c.filter);
        EXPECT_EQ(r.status, 500) << c.name;
        EXPECT_EQ(element_text(r.body, "ErrorCode"), c.code) << c.name << ": " << r.body;
    }
}

TEST(SimEnvelopeList, StatusChangesSinceATimeNameEachChangedEnvelopeOnce) {
    // A process of its own, so the two envelopes sent below are the only ones that can have
    // changed.
    SimProcess sim;
    DemoLogin d = demo_login(sim);
    const std::string signed_one = send_envelope(sim, d, a_pdf(), kTwoSigners);
    const std::string untouched = send_envelope(sim, d, a_pdf(), kTwoSigners);
    auto changes = [&](const std::string& since) {
        return call(sim, d, "RequestStatusChanges",
                    "<EnvelopeStatusChangeFilter><StatusChangedSince>" + since +
                        "</StatusChangedSince></EnvelopeStatusChangeFilter>");
    };
    // A time long before the sends takes in both envelopes, since being sent is a change of status
    // too.
    HttpResult all = changes("2000-01-01T00:00:00Z");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(element_text(all.body, "ResultSetSize"), "2");
    // Wait past the second of the sends, then change one envelope.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The filter's time has whole seconds, and strftime drops the fraction. A send at 10:00:00.9
    // and a wait of 1.1 s give a mark of 10:00:02, after the send. Without the wait both could
    // fall into the same second, and the untouched envelope would be listed too.
    const auto mark = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(mark);
    // 32 bytes are ample for the 20 characters of "2024-05-01T10:00:00Z" and the terminating zero.
    char since[32];
    std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    // Two signatures change the same envelope twice, yet the answer below must name it once.
    act(sim, signed_one, "demo@quarvel.example", "sign");
    act(sim, signed_one, "other@quarvel.example", "sign");
    HttpResult later = changes(since);
    ASSERT_EQ(later.status, 200) << later.body;
    // Equality with a one-element list checks two things: the signed envelope is not repeated, and
    // the untouched one is absent.
    EXPECT_EQ(all_texts(later.body, "EnvelopeID"), std::vector<std::string>{signed_one});
    EXPECT_EQ(element_text(later.body, "Status"), "Completed");
    EXPECT_NE(element_text(later.body, "StatusChanged"), "");
    (void)untouched;

    // A change filter without its time is refused, not read as "since ever".
    HttpResult missing = call(sim, d, "RequestStatusChanges",
                              "<EnvelopeStatusChangeFilter></EnvelopeStatusChangeFilter>");
    EXPECT_EQ(element_text(missing.body, "ErrorCode"), "4");
}

TEST(SimEnvelopeList, SeededEnvelopesAreListedAsSentEarlierAndChangedNothingSince) {
    // Own process again: the seeded envelopes must be the only ones for the totals of 3 to hold.
    SimProcess sim;
    DemoLogin d = demo_login(sim);
    int status = 0;
    // Asks for three envelopes dated an hour back, well outside the ten minutes that the change
    // query below looks at.
    const nlohmann::json seeded = control_post(
        sim, "/_sim/seed", {{"email", "demo@quarvel.example"}, {"count", 3}, {"minutes_ago", 60}},
        &status);
    ASSERT_EQ(status, 200) << seeded.dump();
    ASSERT_EQ(seeded["envelopes"].size(), 3u);
    HttpResult listed = call(sim, d, "RequestStatusesEx", statuses_filter(""));
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(element_text(listed.body, "ResultSetSize"), "3");
    const auto ids = seeded["envelopes"].get<std::vector<std::string>>();
    // The list must give the ids in the order in which the seed answered them; the subjects below
    // show that this is 1, 2, 3.
    EXPECT_EQ(all_texts(listed.body, "EnvelopeID"), ids);
    EXPECT_EQ(
        all_texts(listed.body, "Subject"),
        (std::vector<std::string>{"Seeded envelope 1", "Seeded envelope 2", "Seeded envelope 3"}));
    EXPECT_EQ(status_of(sim, d, ids[2]), "Sent");
    // Nothing happened to them in the last ten minutes.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                               std::chrono::minutes(10));
    char since[32];
    std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    HttpResult changes = call(sim, d, "RequestStatusChanges",
                              std::string("<EnvelopeStatusChangeFilter><StatusChangedSince>") +
                                  since + "</StatusChangedSince></EnvelopeStatusChangeFilter>");
    ASSERT_EQ(changes.status, 200) << changes.body;
    // Zero shows that the last change is dated back together with the envelope. Had it been set to
    // the moment of seeding, all three would be listed here.
    EXPECT_EQ(element_text(changes.body, "ResultSetSize"), "0");

    // Each row breaks one field: no count, a count of zero, a count given as text, a status that
    // is not taken, a negative age and an unknown member. The row with a single field needs its
    // extra braces too, because nlohmann::json makes an object only from a list of pairs.
    const struct {
        nlohmann::json body;
        int status;
    } refused[] = {
        {{{"email", "demo@quarvel.example"}}, 400},
        {{{"email", "demo@quarvel.example"}, {"count", 0}}, 400},
        {{{"email", "demo@quarvel.example"}, {"count", "3"}}, 400},
        {{{"email", "demo@quarvel.example"}, {"count", 1}, {"status", "Completed"}}, 400},
        {{{"email", "demo@quarvel.example"}, {"count", 1}, {"minutes_ago", -5}}, 400},
        {{{"email", "nobody@quarvel.example"}, {"count", 1}}, 404},
    };
    for (const auto& r : refused) {
        control_post(sim, "/_sim/seed", r.body, &status);
        EXPECT_EQ(status, r.status) << r.body.dump();
    }
    // Lists again after the refusals, because a status alone would not show that a refused request
    // had already stored something.
    listed = call(sim, d, "RequestStatusesEx", statuses_filter(""));
    EXPECT_EQ(element_text(listed.body, "ResultSetSize"), "3") << "a refused seed made envelopes";
}

TEST(SimEnvelopeActions, VoidOnlyASentEnvelopeOfTheSender) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string sent = send_envelope(sim, d, a_pdf(), kTwoSigners);
    const std::string draft = draft_envelope(sim, d, a_pdf());
    // Only one signer here, so the single signature below completes the envelope.
    const std::string completed =
        send_envelope(sim, d, a_pdf(), {{"Demo Signer", "demo@quarvel.example"}});
    act(sim, completed, "demo@quarvel.example", "sign");
    ASSERT_EQ(status_of(sim, d, completed), "Completed");
    DemoLogin multi = multi_login(sim);
    struct Case {
        const char* name;
        const DemoLogin* who;
        std::string envelope;
        std::string reason;
        const char* code;
    };
    // The rows run before the valid void, and two of them aim at the same envelope, so they must
    // also leave it as it was. The codes are 130 for an unknown envelope, 134 for a caller who is
    // not the sender, 4 for a missing reason and 131 for a status that does not allow voiding.
    const Case cases[] = {
        {"unknown", &d, "00000000-0000-0000-0000-000000000000", "no", "130"},
        {"not the sender", &multi, sent, "mine now", "134"},
        {"no reason", &d, sent, "", "4"},
        {"a draft", &d, draft, "drafts are deleted", "131"},
        {"completed", &d, completed, "too late", "131"},
    };
    for (const auto& c : cases) {
        HttpResult r =
            call(sim, *c.who, "VoidEnvelope",
                 "<EnvelopeID>" + c.envelope + "</EnvelopeID><Reason>" + c.reason + "</Reason>");
        EXPECT_EQ(r.status, 500) << c.name;
        EXPECT_EQ(element_text(r.body, "ErrorCode"), c.code) << c.name << ": " << r.body;
    }
    // The same envelope that the refused attempts named; it is still open, so this one succeeds.
    HttpResult voided = call(sim, d, "VoidEnvelope",
                             "<EnvelopeID>" + sent + "</EnvelopeID><Reason>Wrong copy</Reason>");
    ASSERT_EQ(voided.status, 200) << voided.body;
    EXPECT_EQ(element_text(voided.body, "VoidSuccess"), "true");
    EXPECT_EQ(status_of(sim, d, sent), "Voided");
    HttpResult status =
        sim.post_soap(kApiPath, api_action("RequestStatusEx"),
                      envelope_request("RequestStatusEx", d.username, d.password, sent));
    EXPECT_EQ(element_text(status.body, "VoidReason"), "Wrong copy");
    // A voided envelope is voided once, and its recipients can no longer act.
    HttpResult again =
        call(sim, d, "VoidEnvelope", "<EnvelopeID>" + sent + "</EnvelopeID><Reason>Again</Reason>");
    EXPECT_EQ(element_text(again.body, "ErrorCode"), "131");
    int code = 0;
    // This signer has not acted before, so the 409 comes from the void and not from an earlier
    // signature.
    act(sim, sent, "other@quarvel.example", "sign", "", &code);
    EXPECT_EQ(code, 409);
}

// Voids the envelope between the opening of the signing page and the press of a button, so the
// session has to notice a change made outside it.
TEST(SimEnvelopeActions, AnEnvelopeVoidedWhileItsSigningPageIsOpenCannotBeFinished) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string sent = send_envelope(sim, d, a_pdf(), kTwoSigners);
    SigningPage page = open_signing_page(sim, d, sent, "Demo Signer", "demo@quarvel.example");
    // Makes sure that a session was really opened; otherwise the refusals below would prove
    // nothing.
    ASSERT_FALSE(page.code.empty());
    ASSERT_EQ(
        call(sim, d, "VoidEnvelope", "<EnvelopeID>" + sent + "</EnvelopeID><Reason>Stop</Reason>")
            .status,
        200);
    // The refused Finish comes first and must not turn the second answer into something else: both
    // buttons get 410.
    for (const char* button : {"finish", "decline"}) {
        HttpResult pressed = press_button(sim, page, button);
        EXPECT_EQ(pressed.status, 410) << button;
    }
    EXPECT_EQ(status_of(sim, d, sent), "Voided");
}

TEST(SimEnvelopeActions, ResendRemindsRecipientsWhoHaveNotFinished) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string sent = send_envelope(sim, d, a_pdf(), kTwoSigners);
    // Leaves one recipient who has finished and one who has not, the two sides of the rule under
    // test.
    act(sim, sent, "demo@quarvel.example", "sign");
    // The helpers give each recipient its position as routing order.
    auto resend = [&](const std::string& envelope, const std::string& name,
                      const std::string& email, const std::string& extra = "") {
        // A correction names its recipient by name, address and routing order together, so the
        // order has to fit the name: 2 for the second entry of kTwoSigners, 1 otherwise.
        const std::string order = name == "Other Signer" ? "2" : "1";
        return call(sim, d, "CorrectAndResendEnvelope",
                    "<Correction><EnvelopeID>" + envelope +
                        "</EnvelopeID><RecipientCorrections><RecipientCorrection>"
                        "<PreviousUserName>" +
                        name + "</PreviousUserName><PreviousEmail>" + email +
                        "</PreviousEmail><PreviousRoutingOrder>" + order +
                        "</PreviousRoutingOrder>" + extra +
                        "<Resend>true</Resend></RecipientCorrection></RecipientCorrections>"
                        "</Correction>");
    };
    HttpResult other = resend(sent, "Other Signer", "other@quarvel.example");
    ASSERT_EQ(other.status, 200) << other.body;
    EXPECT_EQ(element_text(other.body, "CorrectionSucceeded"), "true");
    EXPECT_EQ(element_text(other.body, "Status"), "Sent");
    struct Case {
        const char* name;
        std::string name_field, email;
        const char* succeeded;
    };
    // These two are answered with 200 and CorrectionSucceeded false, not with a fault, so a client
    // has to read the result of each recipient.
    const Case answered[] = {
        {"signed already", "Demo Signer", "demo@quarvel.example", "false"},
        {"no such recipient", "Nobody", "nobody@quarvel.example", "false"},
    };
    for (const auto& c : answered) {
        HttpResult r = resend(sent, c.name_field, c.email);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
        EXPECT_EQ(element_text(r.body, "CorrectionSucceeded"), c.succeeded) << c.name;
    }
    // A correction the service does not make is refused, not skipped.
    HttpResult correction = resend(sent, "Other Signer", "other@quarvel.example",
                                   "<CorrectedEmail>new@quarvel.example</CorrectedEmail>");
    EXPECT_EQ(element_text(correction.body, "ErrorCode"), "4");

    // The control view shows the number of reminders, which the answers checked above do not tell.
    HttpResult seen = sim.https_get("/_sim/envelope?id=" + sent,
                                    {{"X-Sim-Control-Secret", sim.control_secret()}});
    auto j = nlohmann::json::parse(seen.body);
    // Exactly 1: the successful resend counted, and the refused change of address after it did
    // not.
    EXPECT_EQ(j["recipients"][1]["reminders"], 1);
    EXPECT_EQ(j["recipients"][0]["reminders"], 0);
    // A reminder is written as a text file into the mailbox folder of the service's data
    // directory, so the test can see it without a mail server.
    const auto mail =
        std::filesystem::path(sim.data_dir()) / "mailbox" / ("reminder-" + sent + "-2-1.txt");
    EXPECT_TRUE(std::filesystem::exists(mail));

    // The last signature completes the envelope. After that the same request that worked before is
    // a fault, 131, and no longer an answer with a result.
    act(sim, sent, "other@quarvel.example", "sign");
    EXPECT_EQ(element_text(resend(sent, "Other Signer", "other@quarvel.example").body, "ErrorCode"),
              "131")
        << "a completed envelope is reminded of nothing";
    DemoLogin multi = multi_login(sim);
    // A new envelope that is still open, so the refusal can only be about the caller and not about
    // the completed state of the other one.
    const std::string open = send_envelope(sim, d, a_pdf(), kTwoSigners);
    HttpResult stranger = call(sim, multi, "CorrectAndResendEnvelope",
                               "<Correction><EnvelopeID>" + open + "</EnvelopeID></Correction>");
    EXPECT_EQ(element_text(stranger.body, "ErrorCode"), "134");
}

TEST(SimEnvelopeActions, SynchEnvelopeFindsTheEnvelopeOfATransactionId) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string transaction = "tx-" + std::to_string(std::rand());
    // The id is stored twice: as TransactionID, which SynchEnvelope searches, and as a custom
    // field, which comes back in the status.
    const std::string field = "<CustomFields><CustomField><Name>QuarvelTransaction</Name>"
                              "<Show>false</Show><Required>false</Required><Value>" +
                              transaction + "</Value></CustomField></CustomFields>";
    const std::string envelope = send_envelope(
        sim, d, a_pdf(), kTwoSigners, "<TransactionID>" + transaction + "</TransactionID>" + field);
    // `block` is passed as a whole element so that a case can leave it out; Block is required, as
    // the "no Block" row shows.
    auto synch = [&](const DemoLogin& who, const std::string& tx, const std::string& account,
                     const std::string& block = "<Block>true</Block>") {
        return call(sim, who, "SynchEnvelope",
                    "<TransactionID>" + tx + "</TransactionID><AccountID>" + account +
                        "</AccountID>" + block);
    };
    HttpResult found = synch(d, transaction, d.account_id);
    ASSERT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(element_text(found.body, "EnvelopeID"), envelope);
    EXPECT_EQ(element_text(found.body, "EnvelopeStatus"), "Sent");
    // The custom field comes back in the envelope's status.
    HttpResult status =
        sim.post_soap(kApiPath, api_action("RequestStatusEx"),
                      envelope_request("RequestStatusEx", d.username, d.password, envelope));
    EXPECT_NE(status.body.find("<Value>" + transaction + "</Value>"), std::string::npos);

    DemoLogin multi = multi_login(sim);
    struct Case {
        const char* name;
        const DemoLogin* who;
        std::string tx, account, block;
        const char* code;
    };
    // Asking within another member's account is refused with 111. A member who asks in its own
    // account for a foreign transaction gets 130, the same as for an id that was never made.
    const Case cases[] = {
        {"unknown id", &d, "never-made", d.account_id, "<Block>true</Block>", "130"},
        {"no id", &d, "", d.account_id, "<Block>true</Block>", "4"},
        {"no Block", &d, transaction, d.account_id, "", "4"},
        {"another member's account", &d, transaction, multi.account_id, "<Block>true</Block>",
         "111"},
        {"from another account", &multi, transaction, multi.account_id, "<Block>false</Block>",
         "130"},
    };
    for (const auto& c : cases) {
        HttpResult r = synch(*c.who, c.tx, c.account, c.block);
        EXPECT_EQ(r.status, 500) << c.name;
        EXPECT_EQ(element_text(r.body, "ErrorCode"), c.code) << c.name << ": " << r.body;
    }
}

TEST(SimRecipients, OpenSignAndDeclineMoveTheEnvelopeOn) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string signing = send_envelope(sim, d, a_pdf(), kTwoSigners);
    // One opening is not enough: the envelope becomes Delivered only when each of its signers has
    // opened it.
    act(sim, signing, "demo@quarvel.example", "open");
    EXPECT_EQ(status_of(sim, d, signing), "Sent") << "one of two signers opened it";
    auto opened = act(sim, signing, "other@quarvel.example", "open");
    // The control path answers with the envelope's new status, which the next line compares with
    // what the API tells.
    EXPECT_EQ(opened["envelope"]["status"], "Delivered");
    EXPECT_EQ(status_of(sim, d, signing), "Delivered");
    act(sim, signing, "demo@quarvel.example", "sign");
    EXPECT_EQ(status_of(sim, d, signing), "Delivered") << "a signer is left";
    auto last = act(sim, signing, "other@quarvel.example", "sign");
    EXPECT_EQ(last["envelope"]["status"], "Completed");
    // Completed as Finish completes: the sealed document is there.
    HttpResult pdf = sim.post_soap(kApiPath, api_action("RequestPDF"),
                                   envelope_request("RequestPDF", d.username, d.password, signing));
    auto bytes = pdf_bytes(pdf.body);
    ASSERT_TRUE(bytes);
    // The name of the signature's filter, searched as plain bytes. It shows that this document was
    // sealed although nobody pressed Finish on a page.
    EXPECT_NE(bytes->find("/Adobe.PPKLite"), std::string::npos);

    const std::string declining = send_envelope(sim, d, a_pdf(), kTwoSigners);
    int code = 0;
    // Refused for its empty reason, and without effect: the same recipient can still decline
    // properly right after.
    act(sim, declining, "other@quarvel.example", "decline", "", &code);
    EXPECT_EQ(code, 400) << "declining needs a reason";
    act(sim, declining, "other@quarvel.example", "decline", "Wrong amount", &code);
    EXPECT_EQ(code, 200);
    HttpResult status =
        sim.post_soap(kApiPath, api_action("RequestStatusEx"),
                      envelope_request("RequestStatusEx", d.username, d.password, declining));
    EXPECT_NE(status.body.find("<DeclineReason>Wrong amount</DeclineReason>"), std::string::npos)
        << status.body;
    EXPECT_EQ(status_of(sim, d, declining), "Declined");
    struct Case {
        const char* name;
        std::string envelope, email, action;
        int status;
    };
    // 409 means that the state forbids the action, 404 that the envelope or recipient is unknown,
    // 400 that the action is. The last row names a completed envelope and still gets 400, so the
    // action's name is judged before the envelope's state.
    const Case refused[] = {
        {"sign a declined one", declining, "demo@quarvel.example", "sign", 409},
        {"not a recipient", declining, "nobody@quarvel.example", "open", 404},
        {"unknown envelope", "nope", "demo@quarvel.example", "open", 404},
        {"unknown action", signing, "demo@quarvel.example", "dance", 400},
    };
    for (const auto& c : refused) {
        act(sim, c.envelope, c.email, c.action, "", &code);
        EXPECT_EQ(code, c.status) << c.name;
    }
}

TEST(SimRecipients, TheRecipientsPageOpensSignsAndDeclines) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    const std::string envelope = send_envelope(sim, d, a_pdf(), kTwoSigners);
    // Fetches a recipient's personal link and keeps only the part from "/Signing/" on, because
    // https_get is given paths and not full addresses.
    auto link_of = [&](const std::string& email) {
        auto j = act(sim, envelope, email, "link");
        std::string link = j["link"];
        return link.substr(link.find("/Signing/"));
    };
    const std::string demo_link = link_of("demo@quarvel.example");
    HttpResult page = sim.https_get(demo_link);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("id=\"sign\""), std::string::npos);
    EXPECT_NE(page.body.find("id=\"decline\""), std::string::npos);
    // The control view is read after a mere GET of the page: opening the link is enough to mark
    // this recipient as Delivered.
    auto seen =
        nlohmann::json::parse(sim.https_get("/_sim/envelope?id=" + envelope,
                                            {{"X-Sim-Control-Secret", sim.control_secret()}})
                                  .body);
    EXPECT_EQ(seen["recipients"][0]["status"], "Delivered");

    // Skips the two characters of "r=" and takes the rest, so the code has to be the last
    // parameter of the link.
    const std::string code = demo_link.substr(demo_link.find("r=") + 2);
    HttpResult signed_page = sim.https_post("/Signing/recipient", "r=" + code + "&action=sign",
                                            "application/x-www-form-urlencoded");
    EXPECT_EQ(signed_page.status, 200);
    EXPECT_NE(signed_page.body.find("You have signed."), std::string::npos);
    // The same form once more: a second signature is a conflict, not a repeated success.
    HttpResult twice = sim.https_post("/Signing/recipient", "r=" + code + "&action=sign",
                                      "application/x-www-form-urlencoded");
    EXPECT_EQ(twice.status, 409);

    const std::string other = link_of("other@quarvel.example");
    const std::string other_code = other.substr(other.find("r=") + 2);
    // In a form a plus sign stands for a space, so this reason is blank though not empty and must
    // be refused all the same.
    HttpResult no_reason =
        sim.https_post("/Signing/recipient", "r=" + other_code + "&action=decline&reason=+",
                       "application/x-www-form-urlencoded");
    EXPECT_EQ(no_reason.status, 400);
    // Works after the refused attempt, so that one did not use up the recipient's code. One
    // decline ends the envelope even though the first signer has signed.
    HttpResult declined =
        sim.https_post("/Signing/recipient", "r=" + other_code + "&action=decline&reason=Not+me",
                       "application/x-www-form-urlencoded");
    EXPECT_EQ(declined.status, 200);
    EXPECT_EQ(status_of(sim, d, envelope), "Declined");
    EXPECT_EQ(sim.https_get("/Signing/Recipient.aspx?r=0123").status, 404);
}

TEST(SimEnvelopeFaults, ALostAnswerStoresTheEnvelopeAndAnswersNothing) {
    SimProcess& sim = SimProcess::shared();
    // The process is shared, so a fault left armed by another test could otherwise strike here.
    sim.reset_faults();
    DemoLogin d = demo_login(sim);
    const std::string transaction = "lost-" + std::to_string(std::rand());
    // Armed once and for CreateEnvelope only, so the SynchEnvelope call that looks for the result
    // is answered normally.
    sim.arm_fault("lost_answer", 1, "CreateEnvelope");
    HttpResult created = sim.post_soap(
        kApiPath, api_action("CreateEnvelope"),
        soap_frame(d.username, d.password,
                   std::string("<CreateEnvelope xmlns=\"") + kApiNs +
                       "\"><Envelope><TransactionID>" + transaction +
                       "</TransactionID><AccountId>" + d.account_id +
                       "</AccountId><Documents><Document><ID>1</ID><Name>a.pdf</Name><PDFBytes>" +
                       sample_pdf_base64() +
                       "</PDFBytes></Document></Documents><Subject>Lost</Subject></Envelope>"
                       "</CreateEnvelope>"));
    // Status 0 stands for no HTTP answer at all, in contrast to a fault, which would be 500.
    EXPECT_EQ(created.status, 0) << created.body;
    // The way a client recovers: it asks by its own transaction id whether the envelope was
    // stored, instead of sending it again and perhaps making a second one.
    HttpResult found = call(sim, d, "SynchEnvelope",
                            "<TransactionID>" + transaction + "</TransactionID><AccountID>" +
                                d.account_id + "</AccountID><Block>true</Block>");
    ASSERT_EQ(found.status, 200) << found.body;
    // CreateEnvelope stores a draft, so the envelope is found as Created and not as Sent.
    EXPECT_EQ(element_text(found.body, "EnvelopeStatus"), "Created");
    auto log = sim.request_log();
    // The loop keeps the last matching line, because the shared log can also hold CreateEnvelope
    // requests of earlier tests.
    nlohmann::json last;
    for (const auto& line : log)
        if (line["operation"] == "CreateEnvelope")
            last = line;
    EXPECT_EQ(last["fault"], "lost_answer");
}

TEST(SimEnvelopeFaults, TheBandwidthLimitSlowsRequestBodies) {
    // A process of its own, so the limit does not slow down the requests of other tests.
    SimProcess sim;
    DemoLogin d = demo_login(sim);
    int status = 0;
    // A negative rate is refused; the real limit is set only after the body is ready.
    control_post(sim, "/_sim/bandwidth", {{"request_bytes_per_second", -1}}, &status);
    EXPECT_EQ(status, 400);
    // The PDF header is enough for CreateEnvelope to take it; the filler only gives the request
    // its size, 204809 bytes in all.
    const std::string pdf = "%PDF-1.4\n" + std::string(200 * 1024, 'x');
    std::string encoded;
    {
        static const char* const table =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Encodes whole groups of three only, so no padding is ever needed. The 204809 bytes give
        // 68269 groups, or 273076 characters, and the last two filler bytes are left out.
        for (std::size_t i = 0; i + 2 < pdf.size(); i += 3) {
            const unsigned v = (static_cast<unsigned char>(pdf[i]) << 16) |
                               (static_cast<unsigned char>(pdf[i + 1]) << 8) |
                               static_cast<unsigned char>(pdf[i + 2]);
            // Takes the 24 bits in sixes from the top. The first group "%PD" is 0x255044, which
            // splits into 9, 21, 1 and 4 and gives "JVBE".
            for (int k = 3; k >= 0; --k)
                encoded += table[(v >> (6 * k)) & 63];
        }
    }
    const std::string body =
        soap_frame(d.username, d.password,
                   std::string("<CreateEnvelope xmlns=\"") + kApiNs + "\"><Envelope><AccountId>" +
                       d.account_id +
                       "</AccountId><Documents><Document><ID>1</ID><Name>a.pdf</Name><PDFBytes>" +
                       encoded + "</PDFBytes></Document></Documents></Envelope></CreateEnvelope>");
    // Set after the login and after the body was built, so neither of them falls into the measured
    // time.
    control_post(sim, "/_sim/bandwidth", {{"request_bytes_per_second", 200 * 1024}}, &status);
    ASSERT_EQ(status, 200);
    const auto started = std::chrono::steady_clock::now();
    HttpResult r = sim.post_soap(kApiPath, api_action("CreateEnvelope"), body);
    const auto took = std::chrono::steady_clock::now() - started;
    // The request must succeed, or a quick refusal could be measured in place of a slow upload.
    // The encoded document alone needs 1000 * 273076 / 204800 = 1333 ms at this rate; the check
    // below allows 100 ms less than the whole body's time.
    EXPECT_EQ(r.status, 200) << r.body;
    // About 270 KiB at 200 KiB/s: never faster than the limit lets it be.
    EXPECT_GE(took, std::chrono::milliseconds(1000 * body.size() / (200 * 1024) - 100));
}

} // namespace
} // namespace qv_test
