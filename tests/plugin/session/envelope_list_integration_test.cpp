// The envelope list against the local service: the whole list and its pages,
// a refresh after another recipient signed, voiding with the reason given and
// reminding the recipients who have not acted, each as the service then reports
// the envelope.
#include "plugin_fixture.h"
#include "service/operations.h"
#include "service/service_settings.h"
#include "session/envelope_list.h"
#include "sim_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;
using qv_test::SimProcess;

constexpr char kEmail[] = "demo@quarvel.example";
constexpr char kPassword[] = "demo-pass-1";
constexpr char kOther[] = "other.signer@quarvel.example";

// Each test logs in afresh and then works through m_account. The client's settings are shared by
// the whole program, so SetUp saves them before use() replaces them and TearDown puts them back.
// The tests look envelopes up by ID and do not count the list, so envelopes left on the shared
// process by another test do no harm.
class EnvelopeListFromTheService : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved = service::ServiceSettings::current();
        use(SimProcess::shared());
        // Set after use(), so the test body starts from these two values whatever the login left
        // in them.
        service::connection_ok = true;
        service::first_login_pending = false;
    }
    void TearDown() override { service::ServiceSettings::set_current(m_saved); }

    // The order matters: the client must already point at this process when call_login runs, and
    // the login fills m_account, which access() and send() then use.
    void use(SimProcess& sim) {
        m_sim = &sim;
        sim.reset_faults();
        service::ServiceSettings::set_current(sim.settings_for_client());
        qvtest::off_ui_thread([&] {
            EXPECT_TRUE(service::call_login(kEmail, kPassword, false, nullptr, m_account));
        });
    }

    session::EnvelopeListAccess access() const {
        return {session::make_shared_secret(kEmail), session::make_shared_secret(kPassword),
                m_account};
    }

    /// An envelope sent by the demo member to the other signer; its ID.
    std::string send(const std::string& subject) {
        // The view points at a constant with static storage, so it stays valid while the lambda
        // runs.
        const std::string_view to[] = {kOther};
        std::string id, name, email;
        qvtest::off_ui_thread([&] {
            // The API user is the integrator key with the e-mail straight after it, nothing added
            // between them. The void and remind tests get theirs from session::api_user instead.
            const std::string user =
                service::ServiceSettings::current().integrator_key + std::string(kEmail);
            EXPECT_TRUE(service::call_create_envelope(m_account, "JVBERi0xLjQKJSVFT0YK", user,
                                                      kPassword, to, false, "", subject, id));
            // Sending needs the ID that the create call has just filled in, so the two calls
            // cannot change places.
            EXPECT_TRUE(service::call_send_envelope(user, kPassword, id, m_account, name, email));
        });
        return id;
    }

    /// The other signer acts on the envelope through the control API.
    void other_acts(const std::string& id, const std::string& action) {
        // The control API finds the recipient by envelope and e-mail, so the address must be the
        // one send() put on the envelope.
        const nlohmann::json body{{"envelope_id", id}, {"email", kOther}, {"action", action}};
        const auto r = m_sim->https_post("/_sim/recipient", body.dump(), "application/json",
                                         {{"X-Sim-Control-Secret", m_sim->control_secret()}});
        // In a helper, ASSERT_EQ returns from the helper alone and needs it to return void; the
        // calling test carries on, with this failure recorded.
        ASSERT_EQ(r.status, 200) << r.body;
    }

    // Reads the envelope from the control API and not through the client's own list, so a test can
    // check what the service stored apart from how the client parsed it.
    nlohmann::json seen(const std::string& id) const {
        return nlohmann::json::parse(
            m_sim
                ->https_get("/_sim/envelope?id=" + id,
                            {{"X-Sim-Control-Secret", m_sim->control_secret()}})
                .body);
    }

    session::EnvelopeFetch fetch() {
        return qvtest::off_ui_thread(
            [&] { return session::fetch_envelope_list(access(), Clock::now(), nullptr); });
    }

    // The result points into the list passed in, or is null when the ID is absent. Callers keep
    // the fetch in a local for as long as they use the pointer.
    static const service::EnvelopeStatus* find(const std::vector<service::EnvelopeStatus>& list,
                                               const std::string& id) {
        for (const auto& e : list)
            if (e.envelope_id == id)
                return &e;
        return nullptr;
    }

    service::ServiceSettings m_saved;
    // Not owned; use() sets it, and other_acts() and seen() need it set.
    SimProcess* m_sim = nullptr;
    std::string m_account;
};

TEST_F(EnvelopeListFromTheService, ListsSentEnvelopesNewestFirstWithTheirRecipients) {
    // The order of these two sends is what the position check at the end rests on.
    const std::string older = send("list older");
    const std::string newer = send("list newer");
    const session::EnvelopeFetch got = fetch();
    EXPECT_EQ(got.account_id, m_account);

    session::EnvelopeList list;
    list.take(got, Clock::now());
    const service::EnvelopeStatus* o = list.find(older);
    const service::EnvelopeStatus* n = list.find(newer);
    ASSERT_TRUE(o && n);
    EXPECT_EQ(n->status, "Sent");
    EXPECT_EQ(n->subject, "list newer");
    ASSERT_EQ(n->recipients.size(), 1u);
    EXPECT_EQ(n->recipients[0].email, kOther);
    EXPECT_FALSE(n->sent_time.empty());
    ASSERT_EQ(n->document_names.size(), 1u) << "the document is named";
    EXPECT_FALSE(n->document_names[0].empty());
    EXPECT_TRUE(session::can_void(*n));
    EXPECT_TRUE(session::can_remind(*n));
    EXPECT_FALSE(session::can_open_signed_copy(*n));
    // Newest first: the newer one comes before the older one.
    std::size_t at_older = 0, at_newer = 0;
    // Both indices start at 0, which would hide a missing envelope, but the ASSERT above has shown
    // that both are in the list. With the newer at 0 and the older at 1 the check reads 0 < 1.
    for (std::size_t i = 0; i < list.envelopes().size(); ++i) {
        if (list.envelopes()[i].envelope_id == older)
            at_older = i;
        if (list.envelopes()[i].envelope_id == newer)
            at_newer = i;
    }
    EXPECT_LT(at_newer, at_older);
}

TEST_F(EnvelopeListFromTheService, RefreshAfterTheOtherRecipientSignedShowsItCompleted) {
    const std::string id = send("refresh after signing");
    session::EnvelopeList list;
    // This take has to come before the refresh, which asks for changes since list.last_fetch().
    list.take(fetch(), Clock::now());
    ASSERT_TRUE(list.find(id));
    EXPECT_EQ(list.find(id)->status, "Sent");

    other_acts(id, "sign");
    const session::EnvelopeFetch changed = qvtest::off_ui_thread([&] {
        return session::refresh_envelope_list(access(), list.last_fetch(), Clock::now(), nullptr);
    });
    EXPECT_FALSE(changed.whole);
    // Looked up in the refresh's own answer before it is merged, so that the new status is known
    // to come from the refresh and not from another path.
    ASSERT_TRUE(find(changed.envelopes, id)) << "the signed envelope is among the changed";
    list.take(changed, Clock::now());
    const service::EnvelopeStatus* e = list.find(id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, "Completed");
    EXPECT_FALSE(e->completed_time.empty());
    EXPECT_TRUE(session::can_open_signed_copy(*e));
    EXPECT_FALSE(session::can_void(*e));
    EXPECT_FALSE(session::can_remind(*e));
}

TEST_F(EnvelopeListFromTheService, VoidingKeepsTheReasonTypedAndEndsTheEnvelope) {
    const std::string id = send("to be voided");
    // The angle brackets, ampersand, quotes and non-ASCII dash would come back changed if the
    // reason were not escaped and encoded properly on the way out and in. It is compared both as
    // the client lists it and as the service holds it.
    const std::string reason = "Wrong contract <v2> & \"final\" – ersetzt";
    qvtest::off_ui_thread([&] {
        service::call_void_envelope(session::api_user(access()), kPassword, id, reason, nullptr);
    });
    const service::EnvelopeStatus* e = nullptr;
    const session::EnvelopeFetch got = fetch();
    e = find(got.envelopes, id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, "Voided");
    EXPECT_EQ(e->void_reason, reason);
    EXPECT_EQ(seen(id)["void_reason"], reason);
    EXPECT_FALSE(session::can_void(*e));

    // A second void is refused by the service, and says so.
    try {
        qvtest::off_ui_thread([&] {
            service::call_void_envelope(session::api_user(access()), kPassword, id, reason,
                                        nullptr);
        });
        // Reached only if the call returns. The refusal is thrown inside the lambda, so
        // off_ui_thread has to hand it on to this thread for the catch to see it.
        ADD_FAILURE() << "voiding a voided envelope was not refused";
    } catch (const service::OperationFailed& failed) {
        EXPECT_EQ(failed.failure().kind, service::FailureKind::refused);
    }
}

TEST_F(EnvelopeListFromTheService, RemindingReachesTheRecipientsWhoHaveNotActed) {
    const std::string id = send("to be reminded");
    const session::EnvelopeFetch got = fetch();
    const service::EnvelopeStatus* e = find(got.envelopes, id);
    ASSERT_TRUE(e);
    // The list comes from the fetched status, as the resend call needs the recipients themselves
    // and not just the envelope's ID.
    const auto recipients = session::recipients_to_remind(*e);
    ASSERT_EQ(recipients.size(), 1u);
    qvtest::off_ui_thread([&] {
        service::call_correct_and_resend(session::api_user(access()), kPassword, id, recipients,
                                         nullptr);
    });
    // Exactly 1, so a reminder sent twice would fail as well as one not sent.
    EXPECT_EQ(seen(id)["recipients"][0]["reminders"], 1);
}

// Starts a process of its own instead of the shared one, because it sets the page size and
// compares the exact number of envelopes. Five envelopes at two to a page take pages of 2, 2 and
// 1, so the last page is a partly filled one.
TEST(EnvelopeListPaging, FetchesEveryPageOfAListLongerThanOnePage) {
    SimProcess::Options options;
    options.settings = {{"status_page_size", 2}};
    SimProcess sim(options);
    const service::ServiceSettings saved = service::ServiceSettings::current();
    service::ServiceSettings::set_current(sim.settings_for_client());
    std::string account;
    std::vector<std::string> sent;
    qvtest::off_ui_thread([&] {
        ASSERT_TRUE(service::call_login(kEmail, kPassword, false, nullptr, account));
        const std::string user =
            service::ServiceSettings::current().integrator_key + std::string(kEmail);
        const std::string_view to[] = {kOther};
        for (int i = 0; i < 5; ++i) {
            std::string id;
            ASSERT_TRUE(service::call_create_envelope(account, "JVBERi0xLjQKJSVFT0YK", user,
                                                      kPassword, to, false, "",
                                                      "page " + std::to_string(i), id));
            sent.push_back(id);
        }
    });
    // The account ID is left empty here, unlike in access(), so the fetch has to find it out by
    // itself; the check on got.account_id below holds it to that.
    const session::EnvelopeFetch got = qvtest::off_ui_thread([&] {
        return session::fetch_envelope_list(
            {session::make_shared_secret(kEmail), session::make_shared_secret(kPassword), {}},
            Clock::now(), nullptr);
    });
    // Put back before the checks, so that an ASSERT that leaves the test early cannot leave the
    // client pointing at a process that ends with it.
    service::ServiceSettings::set_current(saved);
    EXPECT_EQ(got.account_id, account);
    // The equal size rules out a page fetched twice and keeps the indexing below in range. The
    // expected order is the reverse of creation: with five sent, place 0 must hold sent[4] and
    // place 4 must hold sent[0].
    ASSERT_EQ(got.envelopes.size(), sent.size());
    // Newest first, each once.
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(got.envelopes[i].envelope_id, sent[sent.size() - 1 - i]) << i;
}

} // namespace
