// The envelope list on the headless back-end: the model's order and merging,
// the tab's list with its loading, refresh and failure boxes, and which
// actions each status allows, with canned exchanges in place of the service.
#include "platform/headless/headless_backend.h"
#include "platform/messages.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"
#include "session/envelope_list.h"
#include "session/envelopes_view.h"
#include "session_fixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using service::EnvelopeStatus;
using session::EnvelopeFetch;

// Builds an envelope with one document and one recipient. The recipient counts as Completed only
// when the envelope does; for every other status, Signed and Voided included, it stays Sent.
EnvelopeStatus envelope(const std::string& id, const std::string& status,
                        const std::string& created) {
    EnvelopeStatus e;
    e.envelope_id = id;
    e.status = status;
    e.subject = "Subject " + id;
    e.created_time = created;
    e.document_names = {id + ".pdf"};
    service::RecipientStatus r;
    r.user_name = "Bob";
    r.email = "bob@example.com";
    r.status = status == "Completed" ? "Completed" : "Sent";
    e.recipients.push_back(r);
    return e;
}

// Counted back from the present in steps of 24 hours, so that the model's age limit treats the
// test data the same on whatever day the tests run.
std::string days_ago(int days) {
    return session::xsd_utc(Clock::now() - std::chrono::hours(24 * days));
}

TEST(EnvelopeListModel, KeepsNewestFirstMergesRefreshesAndDropsOldOnes) {
    session::EnvelopeList list;
    EnvelopeFetch whole;
    // Handed over out of order on purpose. Of ages 3, 1 and 40 days, the list must keep b (1) and
    // then a (3), and drop the one of 40 days.
    whole.envelopes = {envelope("a", "Sent", days_ago(3)), envelope("b", "Sent", days_ago(1)),
                       envelope("old", "Sent", days_ago(40))};
    whole.account_id = "acct";
    list.take(whole, Clock::now());
    ASSERT_EQ(list.envelopes().size(), 2u);
    EXPECT_EQ(list.envelopes()[0].envelope_id, "b");
    EXPECT_EQ(list.envelopes()[1].envelope_id, "a");

    EnvelopeFetch changed;
    // Not whole means the envelopes are merged into the list instead of replacing it: a is updated
    // in place, c is added, and b stays although this fetch does not mention it. By age the list
    // then reads c (0), b (1), a (3).
    changed.whole = false;
    changed.account_id = "acct";
    changed.envelopes = {envelope("a", "Completed", days_ago(3)),
                         envelope("c", "Sent", days_ago(0))};
    list.take(changed, Clock::now());
    ASSERT_EQ(list.envelopes().size(), 3u);
    EXPECT_EQ(list.envelopes()[0].envelope_id, "c");
    EXPECT_EQ(list.find("a")->status, "Completed");
    EXPECT_EQ(list.find("b")->status, "Sent");
}

TEST(EnvelopeListModel, EachStatusAllowsItsActions) {
    struct Case {
        const char* status;
        bool copy, void_it, remind;
    };
    // The flags are open copy, void and remind, in that order. A Signed envelope can still be
    // voided but not reminded, although envelope() gives it a recipient who is still Sent, so the
    // envelope's own status decides here.
    const Case cases[] = {
        {"Created", false, true, false},   {"Sent", false, true, true},
        {"Delivered", false, true, true},  {"Signed", false, true, false},
        {"Completed", true, false, false}, {"Declined", false, false, false},
        {"Voided", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const EnvelopeStatus e = envelope("x", c.status, days_ago(1));
        EXPECT_EQ(session::can_open_signed_copy(e), c.copy);
        EXPECT_EQ(session::can_void(e), c.void_it);
        EXPECT_EQ(session::can_remind(e), c.remind);
    }
}

TEST(EnvelopeListModel, DocumentNamesFromTheServiceNameNoFolder) {
    struct Case {
        std::vector<std::string> names;
        std::optional<std::string> taken;
    };
    // The last part of a name counts, with both slash and backslash as separators, so
    // "../../etc/passwd" gives "passwd". A name whose last part is empty or ".." is passed over
    // for the next one: "..", "/" and "ok.pdf" give "ok.pdf". With no usable name left, as for
    // "sub/.." or an empty list, there is no result.
    const Case cases[] = {
        {{"lease.pdf"}, "lease.pdf"},   {{"../../etc/passwd"}, "passwd"},
        {{"C:\\docs\\x.pdf"}, "x.pdf"}, {{"..", "/", "ok.pdf"}, "ok.pdf"},
        {{"sub/.."}, std::nullopt},     {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EnvelopeStatus e;
        e.document_names = c.names;
        const auto got = session::safe_document_name(e);
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.taken);
    }
}

// Opens the view in a plugin tab on the headless back-end, which is reset before and after each
// test so that no state passes between them.
class EnvelopeListTab : public ::testing::Test {
  protected:
    void SetUp() override { platform::headless::reset(); }
    void TearDown() override { platform::headless::reset(); }

    // Tab ID, access and exchanges are set before take_over(), because the first fetch starts
    // without any further call from the test. The account ID is left empty on purpose: the view
    // has to learn it from that fetch.
    session::envelopes_view* open(session::envelopes_view::Exchanges exchanges) {
        QvHostWindow* window = m_plugin.runtime().open_plugin_tab(u"Envelopes", true, nullptr);
        auto* view = new session::envelopes_view;
        view->set_tab_id(m_plugin.runtime().last_opened_tab());
        session::EnvelopeListAccess access;
        access.email = session::make_shared_secret("demo@quarvel.example");
        access.password = session::make_shared_secret("demo-pass-1");
        view->set_access(access);
        view->set_exchanges(std::move(exchanges));
        EXPECT_TRUE(view->take_over(window));
        m_handle = view->handle();
        return view;
    }
    // Looks the view up by its handle each time instead of keeping a pointer. The waits test the
    // result for null before using it, so a view that has gone fails the wait instead of being
    // dereferenced.
    session::envelopes_view* view() { return session::envelopes_view::from_handle(m_handle); }

    qvtest::PluginHost m_plugin;
    platform::WindowHandle m_handle = 0;
};

TEST_F(EnvelopeListTab, OpensFocusedFetchesAndRefreshesOnlyOnF5) {
    // Atomic because the exchanges run on another thread while the test reads the counts.
    std::atomic<int> fetches{0}, refreshes{0};
    std::atomic<long long> since_seen{0};
    session::envelopes_view::Exchanges ex;
    ex.fetch = [&](const session::EnvelopeListAccess&, Clock::time_point now,
                   const std::atomic<bool>*, const session::EnvelopePages&) {
        ++fetches;
        EnvelopeFetch f;
        // The view passes in the time at which the fetch began and gets it back in the answer.
        f.began = now;
        f.account_id = "acct";
        f.envelopes = {envelope("a", "Sent", days_ago(2)), envelope("b", "Completed", days_ago(1))};
        return f;
    };
    ex.refresh = [&](const session::EnvelopeListAccess& access, Clock::time_point since,
                     Clock::time_point now, const std::atomic<bool>*) {
        ++refreshes;
        // The view was opened without an account ID, so this shows that it kept the one the first
        // fetch returned.
        EXPECT_EQ(access.account_id, "acct");
        // Kept as a plain count of clock ticks so that it fits in an atomic; the check below
        // converts last_fetch() the same way.
        since_seen = since.time_since_epoch().count();
        EnvelopeFetch f;
        f.whole = false;
        f.began = now;
        f.account_id = "acct";
        f.envelopes = {envelope("a", "Completed", days_ago(2))};
        return f;
    };
    session::envelopes_view* v = open(ex);
    EXPECT_TRUE(v->list_view().has_focus());
    ASSERT_EQ(v->list_view().rows().size(), 1u); // "Loading…"
    ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->fetching(); }));
    v = view();
    const auto& rows = v->list_view().rows();
    ASSERT_EQ(rows.size(), 2u);
    // The exchange returned a before b; b comes first because it is a day newer.
    EXPECT_EQ(rows[0].key, "b");
    EXPECT_EQ(rows[0].cells[0], u"Subject b");
    EXPECT_EQ(rows[0].cells[1], u"b.pdf");
    ASSERT_EQ(rows[0].lines.size(), 1u);
    EXPECT_NE(rows[0].lines[0][0].find(u"bob@example.com"), std::u16string::npos);
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_EQ(refreshes.load(), 0);
    // Copied before F5, since the refresh must ask for changes from this time on and may then move
    // it.
    const auto fetched_at = v->list().last_fetch();

    ASSERT_TRUE(platform::headless::press_key(v->list_view().handle(), platform::ListKey::f5));
    ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->fetching(); }));
    // F5 must go through the refresh exchange: the full fetch still stands at one call.
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(since_seen.load(), fetched_at.time_since_epoch().count());
    EXPECT_EQ(view()->list().find("a")->status, "Completed");
}

TEST_F(EnvelopeListTab, ActionsFollowTheSelectedStatusAndVoidAsksFirst) {
    session::envelopes_view::Exchanges ex;
    ex.fetch = [&](const session::EnvelopeListAccess&, Clock::time_point now,
                   const std::atomic<bool>*, const session::EnvelopePages&) {
        EnvelopeFetch f;
        f.began = now;
        // The sent envelope is the newer, so it takes row 0 and is the one selected at the start;
        // the completed one is row 1.
        f.envelopes = {envelope("sent", "Sent", days_ago(1)),
                       envelope("done", "Completed", days_ago(2))};
        return f;
    };
    open(ex);
    ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->fetching(); }));
    platform::ListView& list = view()->list_view();
    // An unknown ID also gives false, so a false result alone does not show that the action
    // exists. Each action is therefore expected enabled on one of the two rows and disabled on the
    // other.
    auto enabled = [&](int id) {
        for (const auto& a : list.actions())
            if (a.id == id)
                return a.enabled;
        return false;
    };
    using V = session::envelopes_view;
    EXPECT_EQ(list.selected_key(), "sent");
    EXPECT_FALSE(enabled(V::action_open_copy));
    EXPECT_TRUE(enabled(V::action_void));
    EXPECT_TRUE(enabled(V::action_remind));
    ASSERT_TRUE(platform::headless::select_row(list.handle(), 1));
    EXPECT_TRUE(enabled(V::action_open_copy));
    EXPECT_FALSE(enabled(V::action_void));
    EXPECT_FALSE(enabled(V::action_remind));

    // Delete on a completed envelope asks nothing; on a sent one it asks (the
    // Void dialog naming the envelope), and Cancel leaves it alone.
    bool asked = false;
    // The handler does nothing itself; the flag is there to tell whether the dialog came up at
    // all.
    qvtest::on_dialog(
        resources::dlg_void_reason, [](platform::Dialog&) {}, &asked);
    platform::headless::press_key(list.handle(), platform::ListKey::del);
    // Lets posted messages run first, so that a dialog opened by way of a message would be noticed
    // too.
    platform::drain_posted_messages();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(m_plugin.boxes().empty());
    platform::headless::select_row(list.handle(), 0);
    std::u16string question;
    // Reads the question while the dialog is still open, then cancels with Escape. The text is
    // checked right after the key press, without draining messages, so the dialog has to run
    // within press_key().
    qvtest::on_dialog(resources::dlg_void_reason, [&](platform::Dialog& d) {
        question = d.control_text(resources::ctl_void_question);
        d.handle_key(platform::DialogKey::escape);
    });
    platform::headless::press_key(list.handle(), platform::ListKey::del);
    EXPECT_NE(question.find(u"Subject sent"), std::u16string::npos);
    EXPECT_TRUE(m_plugin.boxes().empty());
    EXPECT_FALSE(view()->action_running());
    EXPECT_EQ(view()->list().find("sent")->status, "Sent");
}

// The Void dialog's reason reaches VoidEnvelope as typed (without the spaces
// around it); the list then shows the envelope as the exchange answered it,
// or voided with that reason when it could not be fetched again; a refusal
// says why in a box and leaves the envelope as it was.
TEST_F(EnvelopeListTab, VoidSendsTheReasonTypedAndShowsTheOutcome) {
    struct Case {
        const char* name;
        std::string subject;
        std::vector<std::u16string> typed; ///< each OK'd in turn
        // What the void exchange does: answers returns the envelope as voided, fetch_failed
        // returns an answer without envelopes, and refused throws.
        enum { answers, fetch_failed, refused } outcome;
        std::u16string question_has; ///< the dialog's question holds it
        // Parts to be found in the text of the boxes; empty means that no box may appear at all.
        std::vector<std::u16string> boxes_have;
        std::string sent_reason; ///< empty: VoidEnvelope not asked
        std::string status_after;
    };
    // In the blank case the first OK brings a box asking for a reason, then the dialog comes back
    // and takes "Replaced by v2". In the ampersand case the question holds "Q && A", because a
    // single ampersand in a dialog text marks a shortcut letter and would not be shown.
    const Case cases[] = {
        {"typed reason",
         "Lease",
         {u"  Wrong tenant  "},
         Case::answers,
         u"Lease",
         {},
         "Wrong tenant",
         "Voided"},
        {"blank first, then a reason",
         "Lease",
         {u"  ", u"Replaced by v2"},
         Case::answers,
         u"Lease",
         {u"reason for voiding"},
         "Replaced by v2",
         "Voided"},
        {"ampersand shown literally",
         "Q & A",
         {u"Obsolete"},
         Case::answers,
         u"Q && A",
         {},
         "Obsolete",
         "Voided"},
        {"not fetched again",
         "Lease",
         {u"Gone"},
         Case::fetch_failed,
         u"Lease",
         {},
         "Gone",
         "Voided"},
        {"refused",
         "Lease",
         {u"Gone"},
         Case::refused,
         u"Lease",
         {u"could not be voided", u"DocuSign: Envelope is completed"},
         "Gone",
         "Sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::headless::reset();
        // The plugin host lives through all the cases, so boxes from the last one must go before
        // the counts below mean anything.
        m_plugin.host().clear_message_boxes();
        std::string sent_reason, sent_id;
        session::envelopes_view::Exchanges ex;
        ex.fetch = [&](const session::EnvelopeListAccess&, Clock::time_point now,
                       const std::atomic<bool>*, const session::EnvelopePages&) {
            EnvelopeFetch f;
            f.began = now;
            f.account_id = "acct";
            f.envelopes = {envelope("sent", "Sent", days_ago(1))};
            f.envelopes[0].subject = c.subject;
            return f;
        };
        ex.void_envelope = [&](const session::EnvelopeListAccess& access, const std::string& id,
                               const std::string& reason, Clock::time_point now,
                               const std::atomic<bool>*) {
            EXPECT_EQ(access.account_id, "acct");
            sent_id = id;
            // Noted before the refusal is thrown, so the refused case can also check that the
            // reason was sent.
            sent_reason = reason;
            if (c.outcome == Case::refused)
                throw service::OperationFailed(service::FailureKind::refused,
                                               "Envelope is completed");
            EnvelopeFetch f;
            f.whole = false;
            f.began = now;
            f.account_id = "acct";
            // Otherwise the answer holds no envelopes, and the view itself has to mark the
            // envelope voided and fill in the reason.
            if (c.outcome == Case::answers) {
                f.envelopes = {envelope("sent", "Voided", days_ago(1))};
                f.envelopes[0].void_reason = reason;
            }
            return f;
        };
        session::envelopes_view* v = open(ex);
        ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->fetching(); }));
        v = view();
        std::u16string question;
        std::size_t typed = 0;
        // Held in a std::function so that it can register itself again for the next dialog. It
        // does so before pressing Enter, because Enter on a blank reason may open that dialog
        // before handle_key() returns, and only while there is text left to type.
        std::function<void(platform::Dialog&)> type_next = [&](platform::Dialog& d) {
            question = d.control_text(resources::ctl_void_question);
            EXPECT_EQ(d.focused_control(), resources::ctl_void_reason);
            d.handle_text_edited(resources::ctl_void_reason, c.typed[typed]);
            ++typed;
            if (typed < c.typed.size())
                qvtest::on_dialog(resources::dlg_void_reason, type_next);
            d.handle_key(platform::DialogKey::enter);
        };
        qvtest::on_dialog(resources::dlg_void_reason, type_next);
        // Acts on the selected row, which is the single envelope of this list.
        v->void_selected();
        ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->action_running(); }));
        // Shows that the dialog came up once for each text, no fewer: two times in the blank case,
        // once in the others.
        EXPECT_EQ(typed, c.typed.size());
        EXPECT_NE(question.find(c.question_has), std::u16string::npos)
            << platform::to_utf8(question);
        EXPECT_EQ(sent_reason, c.sent_reason);
        EXPECT_EQ(sent_id, "sent");
        const service::EnvelopeStatus* after = view()->list().find("sent");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, c.status_after);
        // The reason must be the trimmed one: "  Wrong tenant  " is stored as "Wrong tenant". When
        // the exchange returned no envelope, this text comes from the view.
        if (c.status_after == "Voided") {
            EXPECT_EQ(after->void_reason, c.sent_reason);
        }
        // Joined into one text, so that the expected parts may stand in one box or be spread over
        // several.
        std::u16string all_boxes;
        for (const auto& b : m_plugin.boxes())
            all_boxes += b.text + u"\n";
        for (const std::u16string& part : c.boxes_have)
            EXPECT_NE(all_boxes.find(part), std::u16string::npos) << platform::to_utf8(all_boxes);
        if (c.boxes_have.empty()) {
            EXPECT_TRUE(m_plugin.boxes().empty()) << platform::to_utf8(all_boxes);
        }
        // Each case opens a tab of its own, so this one is closed before the next begins.
        m_plugin.runtime().close_tab(view()->tab_id());
    }
}

TEST_F(EnvelopeListTab, AFailedFetchSaysWhyInABox) {
    session::envelopes_view::Exchanges ex;
    // The return type has to be written out: a lambda that only throws would be taken to return
    // void, which does not fit the exchange's type.
    ex.fetch = [](const session::EnvelopeListAccess&, Clock::time_point, const std::atomic<bool>*,
                  const session::EnvelopePages&) -> EnvelopeFetch {
        throw service::OperationFailed(service::FailureKind::refused, "Account locked");
    };
    open(ex);
    ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->fetching(); }));
    ASSERT_EQ(m_plugin.boxes().size(), 1u);
    // The exchange gave just "Account locked"; the view puts the service's name before it.
    EXPECT_NE(m_plugin.boxes()[0].text.find(u"DocuSign: Account locked"), std::u16string::npos)
        << platform::to_utf8(m_plugin.boxes()[0].text);
}

// A long list's first pages show while the rest come; only the whole list
// counts as loaded, and a fetch that fails after its first pages leaves none
// of them behind (its box says why).
TEST_F(EnvelopeListTab, FirstPagesShowWhileTheRestComeAndAFailureLeavesNoneOfThem) {
    const struct {
        const char* what;
        bool fails;
        std::vector<std::string> keys; ///< the rows in the end
    } cases[] = {
        {"the last page comes", false, {"c", "b", "a"}},
        {"the last page fails", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Holds the exchange between its first pages and its end, so that the test can look at the
        // tab while the fetch is still running.
        std::atomic<bool> release{false};
        session::envelopes_view::Exchanges ex;
        ex.fetch = [&](const session::EnvelopeListAccess&, Clock::time_point now,
                       const std::atomic<bool>*, const session::EnvelopePages& pages) {
            pages({envelope("b", "Sent", days_ago(2)), envelope("a", "Sent", days_ago(3))});
            // Waits for the release, but at most 2000 times 5 ms, about 10 seconds, so a test that
            // gives up early does not leave the exchange waiting for ever.
            for (int i = 0; i < 2000 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (c.fails)
                throw service::OperationFailed(service::FailureKind::connection_lost);
            EnvelopeFetch f;
            f.began = now;
            f.account_id = "acct";
            // The final answer repeats the envelopes already shown, and in another order. Each
            // must still have one row, sorted by age to c (1 day), b (2) and a (3).
            f.envelopes = {envelope("b", "Sent", days_ago(2)), envelope("a", "Sent", days_ago(3)),
                           envelope("c", "Sent", days_ago(1))};
            return f;
        };
        // Boxes are not cleared between the cases here, so each case counts just those added since
        // this point.
        const std::size_t boxes_before = m_plugin.boxes().size();
        open(ex);
        auto keys = [&] {
            std::vector<std::string> out;
            for (const auto& r : view()->list_view().rows())
                out.push_back(r.key);
            return out;
        };
        // The rows must already hold the first pages while the exchange is blocked, in place of
        // the loading row.
        ASSERT_TRUE(qvtest::wait_for([&] { return keys() == std::vector<std::string>{"b", "a"}; }));
        EXPECT_TRUE(view()->fetching());
        EXPECT_FALSE(view()->list().loaded());
        release = true;
        ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->fetching(); }));
        EXPECT_EQ(keys(), c.keys);
        // Being loaded depends on the fetch reaching its end: the pages shown earlier do not count
        // after a failure.
        EXPECT_EQ(view()->list().loaded(), !c.fails);
        EXPECT_EQ(m_plugin.boxes().size() - boxes_before, c.fails ? 1u : 0u);
        m_plugin.runtime().close_tab(view()->tab_id());
    }
}

} // namespace

namespace {

// Remind goes to the recipients who have not acted; the row notes it while the
// envelope still waits for them, and not once a refresh shows it completed.
TEST_F(EnvelopeListTab, RemindNotesTheReminderUntilTheEnvelopeMovesOn) {
    std::vector<std::string> reminded;
    session::envelopes_view::Exchanges ex;
    ex.fetch = [&](const session::EnvelopeListAccess&, Clock::time_point now,
                   const std::atomic<bool>*, const session::EnvelopePages&) {
        EnvelopeFetch f;
        f.began = now;
        f.account_id = "acct";
        f.envelopes = {envelope("sent", "Sent", days_ago(1))};
        // A second recipient who has already completed, so that reminding everyone on the envelope
        // would put two addresses in the list and fail the check.
        service::RecipientStatus done;
        done.email = "carol@example.com";
        done.status = "Completed";
        f.envelopes[0].recipients.push_back(done);
        return f;
    };
    ex.refresh = [&](const session::EnvelopeListAccess&, Clock::time_point, Clock::time_point now,
                     const std::atomic<bool>*) {
        EnvelopeFetch f;
        f.whole = false;
        f.began = now;
        f.account_id = "acct";
        // The same ID, now completed, so the merge replaces the row's envelope, including the
        // carol recipient, who is not in this answer.
        f.envelopes = {envelope("sent", "Completed", days_ago(1))};
        return f;
    };
    ex.remind = [&](const session::EnvelopeListAccess&, const std::string& id,
                    const std::vector<service::RecipientStatus>& recipients,
                    const std::atomic<bool>*) {
        EXPECT_EQ(id, "sent");
        for (const auto& r : recipients)
            reminded.push_back(r.email);
    };
    open(ex);
    ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->fetching(); }));
    view()->remind_selected();
    ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->action_running(); }));
    EXPECT_EQ(reminded, std::vector<std::string>{"bob@example.com"});
    // Loaded from the resources, as the view's texts are, so that the check does not depend on the
    // wording.
    const std::u16string noted = resources::load_text(resources::str_reminder_sent);
    EXPECT_NE(view()->list_view().rows()[0].cells[2].find(noted), std::u16string::npos);
    EXPECT_TRUE(m_plugin.boxes().empty());

    view()->refresh();
    ASSERT_TRUE(qvtest::wait_for([&] { return view() && !view()->fetching(); }));
    // Compared whole, where the check above only searched the cell: anything left of the reminder
    // note beside the status would fail it.
    EXPECT_EQ(view()->list_view().rows()[0].cells[2],
              resources::load_text(resources::str_status_completed));
}

} // namespace
