// The session view's answers to its job's result and the browser's messages:
// the boxes, when the tab closes, the busy marks.
#include "session_fixture.h"

#include <gtest/gtest.h>

namespace {

using qvtest::PluginHost;
using session::RegisteredMessages;

// The trailing space counts: the Answers rows compare the box text by equality.
constexpr char16_t kConnectionLost[] = u"Internet connection lost. ";

// Each test starts with both busy marks raised and a document open, so a mark found down at the
// end was lowered by what the test did.
class SessionView : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::headless::reset();
        auto& flags = session::session_state();
        flags.upload_in_progress = true;
        flags.session_tab_open = true;
        m_document = m_plugin.host().open_document(qvtest::sample_pdf("view.pdf"));
        ASSERT_NE(m_document, nullptr);
    }
    // The marks are reached through a free function and outlive the fixture, so they are put down
    // here rather than left raised for whatever runs next.
    void TearDown() override {
        session::session_state().upload_in_progress = false;
        session::session_state().session_tab_open = false;
        platform::headless::reset();
    }

    // Opens a session view on the waiting page and drains the message queue, so that page's load
    // is complete on return. The host's document goes in as an opaque QvDocument pointer;
    // with_document false passes null, which the connection failure test relies on.
    qvtest::SessionTab open(bool sign, bool with_document = true) {
        qvtest::SessionTab tab = qvtest::open_session_view(
            m_plugin, sign, u"/qv/docusign/transfer.html",
            with_document ? reinterpret_cast<QvDocument*>(m_document) : nullptr);
        platform::drain_posted_messages();
        return tab;
    }
    // Takes a pointer to member, so the id is looked up when the message is posted and the case
    // table can name a message without calling registered_messages(). The drain means the view has
    // handled the message before the caller checks anything.
    void post(const qvtest::SessionTab& tab, platform::MessageId RegisteredMessages::*message,
              platform::WParam wparam = 0, platform::LParam lparam = 0) {
        ASSERT_TRUE(platform::post_message(tab.handle, session::registered_messages().*message,
                                           wparam, lparam));
        platform::drain_posted_messages();
    }
    std::vector<std::u16string> box_texts() {
        std::vector<std::u16string> texts;
        for (const auto& b : m_plugin.boxes())
            texts.push_back(b.text);
        return texts;
    }

    PluginHost m_plugin;
    // A plain pointer to what the host opened; the fixture does not free it.
    qvhost::Document* m_document = nullptr;
};

// One message from the browser and the box it must raise. A row with no box also expects the tab
// to close without a question.
struct AnswerCase {
    const char* name;
    platform::MessageId RegisteredMessages::*message;
    platform::WParam wparam;
    std::u16string box; ///< empty: no box
};

// GoogleTest finds this overload by the argument's type and prints the row's name in a failure.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class Answers : public SessionView, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, BoxThenCloseOnOkOnlyAndTheMarksFallWithTheTab) {
    const AnswerCase& c = GetParam();
    for (int answer : {1, 2}) {
        // An earlier pass may have closed its tab and lowered both marks, so each pass raises them
        // again.
        session::session_state().upload_in_progress = true;
        session::session_state().session_tab_open = true;
        // Drops the box recorded in the first pass; otherwise the second would count two.
        m_plugin.host().clear_message_boxes();
        qvtest::SessionTab tab = open(false);
        m_plugin.host().set_message_box_answer(answer);
        post(tab, c.message, c.wparam);
        // For "Saved", answer 1 gives true and answer 2 gives false. For "Cancel", which has no
        // box, it is true whatever the answer.
        const bool closes = c.box.empty() || answer == 1;
        if (c.box.empty()) {
            EXPECT_TRUE(m_plugin.boxes().empty());
        } else {
            const auto boxes = m_plugin.boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].type, 0x40);
            EXPECT_EQ(boxes[0].owner, tab.handle);
            EXPECT_EQ(boxes[0].caption, u"Quarvel Reader");
        }
        EXPECT_EQ(qvtest::tab_is_open(m_plugin, tab.tab), !closes) << "answer " << answer;
        EXPECT_EQ(session::session_state().session_tab_open.load(), !closes);
        EXPECT_EQ(platform::is_window(tab.handle), !closes);
        // After answer 2 the tab is still open. The host closes it here, so the checks after the
        // loop see the marks fall on this path too.
        if (!closes)
            m_plugin.host().close_tab(tab.tab);
        // Without a box the answer is not asked for, so a second pass would repeat the first.
        if (c.box.empty())
            break;
    }
    EXPECT_FALSE(session::session_state().upload_in_progress);
    EXPECT_FALSE(session::session_state().session_tab_open);
}

// The first two rows post the same message and differ in wparam: 3 closes the tab with no box, 0
// shows the "Document sent!" text. Texts are matched character for character.
INSTANTIATE_TEST_SUITE_P(
    Messages, Answers,
    ::testing::Values(
        AnswerCase{"SignedPageAgain", &RegisteredMessages::catch_send_on_complete_page, 3, u""},
        AnswerCase{"Sent", &RegisteredMessages::catch_send_on_complete_page, 0,
                   u"Document sent! This tab will now be closed."},
        AnswerCase{"ViewingComplete", &RegisteredMessages::catch_sign_on_viewing_complete_page, 0,
                   u""},
        AnswerCase{"Cancel", &RegisteredMessages::catch_sign_on_cancel_page, 0, u""},
        AnswerCase{"Decline", &RegisteredMessages::catch_sign_on_decline_page, 0, u""},
        AnswerCase{"FaxPending", &RegisteredMessages::catch_sign_on_fax_pending_page, 0, u""},
        AnswerCase{"Saved", &RegisteredMessages::catch_send_on_save, 0,
                   u"Draft saved. This tab will now be closed."},
        AnswerCase{"SendError", &RegisteredMessages::catch_send_on_error, 0,
                   u"Unanble to send the document. Please try again."},
        AnswerCase{"SessionEnd", &RegisteredMessages::catch_send_on_session_end, 0,
                   u"Your DocuSign session has ended. Please log in again."},
        AnswerCase{"ConnectionFailed", &RegisteredMessages::web_connection_failed, 0,
                   kConnectionLost}));

TEST_F(SessionView, ConnectionFailureNamesXfaFormsAndClearsTheUploadMarkWhateverTheAnswer) {
    // The kind selects the XFA wording; a document left as opened gets the plain connection text.
    m_document->kind = 1;
    qvtest::SessionTab tab = open(true);
    // Answer 2 keeps the tab open, so the upload mark cannot have fallen because the tab closed.
    m_plugin.host().set_message_box_answer(2);
    post(tab, &RegisteredMessages::web_connection_failed);
    EXPECT_EQ(box_texts(), (std::vector<std::u16string>{
                               u"This XFA form might be corrupted or you might have lost "
                               u"Internet connection. Please check and then try again."}));
    EXPECT_TRUE(qvtest::tab_is_open(m_plugin, tab.tab));
    EXPECT_FALSE(session::session_state().upload_in_progress);
    EXPECT_TRUE(session::session_state().session_tab_open);
}

// With no document the failure takes another path: a box of a different type, and the upload mark
// stays raised, where a failure with a document lowers it.
TEST_F(SessionView, ConnectionFailureWithoutADocumentShowsTheErrorAndLeavesEverything) {
    qvtest::SessionTab tab = open(true, false);
    post(tab, &RegisteredMessages::web_connection_failed);
    const auto boxes = m_plugin.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.starts_with(u"An unexpected error occurred."));
    EXPECT_EQ(boxes[0].type, 0x10);
    EXPECT_TRUE(qvtest::tab_is_open(m_plugin, tab.tab));
    EXPECT_TRUE(session::session_state().upload_in_progress);
}

struct ExceptionCase {
    std::u16string reason;
    std::u16string shown;
};

class ServiceErrors : public SessionView, public ::testing::WithParamInterface<ExceptionCase> {};

// Answer 2 leaves the tab open with the upload mark still raised, unlike a connection failure,
// which lowers the mark under the same answer.
TEST_P(ServiceErrors, ShowTheReasonAndCloseOnOkWithoutClearingAMark) {
    qvtest::SessionTab tab = open(true);
    m_plugin.host().set_message_box_answers({2});
    ASSERT_TRUE(platform::post_owned_message(tab.handle,
                                             session::registered_messages().docusign_exception, 0,
                                             std::make_shared<std::u16string>(GetParam().reason)));
    platform::drain_posted_messages();
    EXPECT_EQ(box_texts(), std::vector<std::u16string>{GetParam().shown});
    EXPECT_TRUE(qvtest::tab_is_open(m_plugin, tab.tab)) << "answered with Cancel";
    EXPECT_TRUE(session::session_state().upload_in_progress);
    m_plugin.host().close_tab(tab.tab);
}

// The first row's reason arrives in capitals and is shown in sentence case. The other two keep
// their case and punctuation, including the missing full stop in the second, and gain just the
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Reasons, ServiceErrors,
    ::testing::Values(
        ExceptionCase{u"THE ENVELOPE ALLOWANCE FOR THE ACCOUNT HAS BEEN EXCEEDED.",
                      u"DocuSign: The envelope allowance for the account has been exceeded."},
        ExceptionCase{u"The envelope allowance for the account has been exceeded",
                      u"DocuSign: The envelope allowance for the account has been exceeded"},
        ExceptionCase{u"Unknown envelope.", u"DocuSign: Unknown envelope."}));

TEST_F(SessionView, AnExceptionTextIsFreedWhenItsTabClosedFirst) {
    qvtest::SessionTab tab = open(true);
    auto text = std::make_shared<std::u16string>(u"late");
    // Taken before the move below. After that the test holds no owning pointer, so expiry proves
    // that the message's own reference was released.
    std::weak_ptr<std::u16string> watch = text;
    ASSERT_TRUE(platform::post_owned_message(
        tab.handle, session::registered_messages().docusign_exception, 0, std::move(text)));
    // Closing comes before the drain, so the message is still queued when its window goes.
    m_plugin.host().close_tab(tab.tab);
    platform::drain_posted_messages();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(m_plugin.boxes().empty());
}

TEST_F(SessionView, TabClosedWhileItsBoxIsUpIsNotTouchedAgain) {
    qvtest::SessionTab tab = open(false);
    // A desktop host runs the box in a nested loop, where the user (or a script)
    // can close the tab before answering.
    m_plugin.host().frontend().answer_provider = [&](const qvhost::MessageBoxInfo&) {
        // The view is still waiting for its answer when the tab goes. Returning 1 then tells it to
        // close a tab that no longer exists.
        m_plugin.host().close_tab(tab.tab);
        return 1;
    };
    post(tab, &RegisteredMessages::catch_send_on_save);
    // The provider refers to the local tab, so it is removed before that goes out of scope.
    m_plugin.host().frontend().answer_provider = nullptr;
    // A single event shows that the OK answer did not close the tab a second time.
    EXPECT_EQ(m_plugin.host().events_named("tab_closed").size(), 1u);
    EXPECT_FALSE(platform::is_window(tab.handle));
    EXPECT_FALSE(session::session_state().session_tab_open);
}

// Builds a successful job result by hand, so tests can call on_session_started directly without
// running a job.
session::JobResult<session::SessionStart> started(std::u16string address, std::string envelope,
                                                  std::string recipient) {
    session::SessionStart start;
    start.address = std::move(address);
    start.envelope_id = std::move(envelope);
    start.recipient_email = std::move(recipient);
    return session::JobResult<session::SessionStart>::success(std::move(start));
}

TEST_F(SessionView, TheSessionsResultIsKeptAndItsPageLoaded) {
    // A Send session has no signer: what a job says of one is not kept.
    for (const bool sign : {true, false}) {
        SCOPED_TRACE(sign ? "sign" : "send");
        // The first pass's result lowered this mark, so it is raised again for the check below to
        // mean something.
        session::session_state().upload_in_progress = true;
        qvtest::SessionTab tab = open(sign);
        tab.view->on_session_started(
            started(u"https://127.0.0.1:8443/Signing/StartInSession.aspx?t=1", "env-1", "r@x.y"));
        platform::drain_posted_messages();
        EXPECT_EQ(tab.view->envelope_id(), "env-1");
        EXPECT_EQ(tab.view->recipient_email(), sign ? "r@x.y" : "");
        // The waiting page loaded first, so the session's page is the last entry.
        EXPECT_EQ(qvtest::completed_loads(tab.view->browser().handle()).back(),
                  "https://127.0.0.1:8443/Signing/StartInSession.aspx?t=1");
        // Checked while the tab is still open: the result itself lowers the mark, not the closing.
        EXPECT_FALSE(session::session_state().upload_in_progress);
        m_plugin.host().close_tab(tab.tab);
    }
}

TEST_F(SessionView, ReturnPagesThatReNavigateDoNothingWithoutAnEnvelope) {
    // Before the session's result, and in a Send session (no recipient), there
    // is nothing to ask the service for: no exchange, no box, the tab stays.
    for (bool sign : {true, false}) {
        qvtest::SessionTab tab = open(sign);
        if (!sign) {
            tab.view->on_session_started(started(u"/qv/docusign/transfer.html", "env-2", ""));
            platform::drain_posted_messages(); // the target loads
        }
        // Counted after the target's load has been drained, so any increase comes from the
        // messages posted below.
        const std::size_t loads = qvtest::completed_loads(tab.view->browser().handle()).size();
        post(tab, &RegisteredMessages::catch_on_complete_page);
        if (sign)
            post(tab, &RegisteredMessages::catch_send_on_cancel);
        platform::drain_posted_messages();
        EXPECT_TRUE(m_plugin.boxes().empty());
        EXPECT_TRUE(qvtest::tab_is_open(m_plugin, tab.tab));
        EXPECT_FALSE(tab.view->exchange_running());
        EXPECT_EQ(session::running_jobs(), 0);
        EXPECT_EQ(qvtest::completed_loads(tab.view->browser().handle()).size(), loads);
        m_plugin.host().close_tab(tab.tab);
    }
}

// The blank page must be the last completed load, so an empty address replaces the waiting page
// instead of leaving it up.
TEST_F(SessionView, AnEmptyAddressLoadsABlankPage) {
    qvtest::SessionTab tab = open(true);
    tab.view->on_session_started(started(u"", "env-1", "r@x.y"));
    platform::drain_posted_messages();
    EXPECT_EQ(qvtest::completed_loads(tab.view->browser().handle()).back(), "about:blank");
}

TEST_F(SessionView, TheBrowserShowsTheWaitingPageFirst) {
    qvtest::SessionTab tab = open(true);
    EXPECT_EQ(tab.view->browser().control_id(), 292930);
    EXPECT_EQ(tab.view->browser().parent_view(), tab.view);
    // The whole list is compared, so a second load during opening would fail here too.
    EXPECT_EQ(qvtest::completed_loads(tab.view->browser().handle()),
              std::vector<std::string>{"/qv/docusign/transfer.html"});
}

} // namespace
