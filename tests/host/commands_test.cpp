// The command handler's refusals and its handling of the logged-in state.
#include "host/commands.h"
#include "host/plugin_state.h"
#include "plugin_fixture.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"

#include <gtest/gtest.h>

namespace {

using qvtest::PluginHost;

// Drives the plug-in's menu commands through a PluginHost and checks what they leave behind:
// message boxes, dialog_shown events, the login flag and the session's account. Two parameterised
// suites cover refusals, one for a running upload and one for the state of the document and
// session tab. The plain tests cover logging in and what open_session keeps. The session state
// lives outside the PluginHost, so a flag one test sets would make a later test's command be
// refused; each fixture therefore clears in TearDown the flags its tests may set.
class Commands : public ::testing::Test {
  protected:
    // GoogleTest calls this even when a failed ASSERT has left the test body early, which a reset
    // at the end of the body would miss.
    void TearDown() override {
        session::session_state().upload_in_progress = false;
        session::session_state().session_tab_open = false;
    }
};

// The item has to suit the login state: the menu's first entry is SignInToDocusign while logged
// out and SignOutOfDocusign while logged in.
struct BusyCase {
    const char* item;
    bool logged_in;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.item << (c.logged_in ? ", logged in" : ", logged out");
}

class UploadInProgress : public ::testing::TestWithParam<BusyCase> {
  protected:
    void TearDown() override { session::session_state().upload_in_progress = false; }
};

// Runs with and without a login, since the refusal must neither log the user in nor out.
TEST_P(UploadInProgress, EveryCommandIsRefusedAfterItReturnedAndStateIsKept) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("busy.pdf")), nullptr);
    // The login is completed before the upload flag is set, so that only the menu command meets
    // the busy state.
    if (GetParam().logged_in)
        host::complete_login_command(u"user@example.com", u"secret", false);
    session::session_state().upload_in_progress = true;

    ASSERT_TRUE(p.host().choose_menu_item(GetParam().item));
    // The command returns before its message is shown.
    EXPECT_TRUE(p.boxes().empty());
    // The box arrives some time after the command has returned, so the test polls for it; reading
    // the boxes at once would find none.
    ASSERT_TRUE(qvtest::wait_for([&] { return !p.boxes().empty(); }));
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Upload in progress. Please wait.");
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(host::plugin_state().logged_in, GetParam().logged_in ? 1 : 0);
    // Without the upload, SignADocument while logged out would open the login dialog, so no such
    // event shows that the busy check comes first.
    EXPECT_TRUE(p.host().events_named("dialog_shown").empty());
}

INSTANTIATE_TEST_SUITE_P(Items, UploadInProgress,
                         ::testing::Values(BusyCase{"SignADocument", false},
                                           BusyCase{"SendDocumentForSignature", true},
                                           BusyCase{"SignInToDocusign", false},
                                           BusyCase{"SignOutOfDocusign", true}));

// edit_document counts only together with open_document, because the edit is made to the active
// document.
struct RefusalCase {
    const char* item;
    bool open_document;
    bool edit_document;
    bool tab_open;
    std::u16string message;
};

// The command and the state it meets, e.g. "SignADocument, edited document".
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.item;
    if (!c.open_document)
        *os << ", no document";
    else
        *os << (c.edit_document ? ", edited document" : ", saved document");
    if (c.tab_open)
        *os << ", session tab open";
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {
  protected:
    void TearDown() override { session::session_state().session_tab_open = false; }
};

// Here the box is read straight after the command, without the wait the upload refusal needs. No
// case logs in, so the absence of a login dialog shows that these checks precede the question for
// credentials.
TEST_P(Refusals, SignAndSendExplainWhyAndAskForNothing) {
    const RefusalCase& c = GetParam();
    PluginHost p;
    if (c.open_document) {
        ASSERT_NE(p.host().open_document(qvtest::sample_pdf("refusal.pdf")), nullptr);
    }
    if (c.edit_document) {
        ASSERT_TRUE(p.host().edit_active_document());
    }
    session::session_state().session_tab_open = c.tab_open;

    ASSERT_TRUE(p.host().choose_menu_item(c.item));
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(boxes[0].caption, u"Quarvel Reader");
    EXPECT_TRUE(p.host().events_named("dialog_shown").empty()) << "no login dialog";
}

// Each case gives a single reason to refuse: the first has a saved document open, so only the open
// session tab can stop it. Which message wins when two reasons meet is not fixed here.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"SignADocument", true, false, true,
                    u"Only one PDF can be DocuSigned at a time. To process a new PDF, please "
                    u"close currently opened one."},
        RefusalCase{"SendDocumentForSignature", false, false, false,
                    u"Please open/select a local document."},
        RefusalCase{"SignADocument", false, false, false, u"Please open/select a local document."},
        RefusalCase{"SendDocumentForSignature", true, true, false,
                    u"Please save your document changes."},
        RefusalCase{"SignADocument", true, true, false, u"Please save your document changes."}));

TEST_F(Commands, SignWhileLoggedOutAsksForCredentialsAndCancelDoesNothing) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("cancel.pdf")), nullptr);
    // The handler is registered before the command because the dialog is answered while
    // choose_menu_item runs; found is checked right after it returns.
    bool found = false;
    qvtest::on_dialog(
        resources::dlg_login, [](platform::Dialog& d) { d.handle_button(2); }, &found);
    ASSERT_TRUE(p.host().choose_menu_item("SignADocument"));
    EXPECT_TRUE(found);
    EXPECT_EQ(p.host().events_named("dialog_shown").size(), 1u);
    EXPECT_TRUE(p.boxes().empty());
    EXPECT_EQ(host::plugin_state().logged_in, 0);
    EXPECT_TRUE(p.host().open_plugin_tabs().empty());
    EXPECT_EQ(p.menu_names().front(), "SignInToDocusign");
}

TEST_F(Commands, SignWhileLoggedInUsesTheKeptCredentialsWithoutAsking) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("kept.pdf")), nullptr);
    // Completing the login directly replaces the dialog, so a dialog_shown event later can only
    // come from the command itself.
    host::complete_login_command(u"jörg@example.com", u"pässword", false);
    ASSERT_TRUE(p.host().choose_menu_item("SignADocument"));
    EXPECT_TRUE(p.host().events_named("dialog_shown").empty());
    EXPECT_TRUE(p.boxes().empty());
    const auto& account = session::session_state().account;
    ASSERT_NE(account, nullptr);
    ASSERT_NE(account->email_utf8, nullptr);
    // The session's copy is UTF-8 while the kept one stays UTF-16: ö (U+00F6) becomes C3 B6 and ä
    // (U+00E4) becomes C3 A4. The letter after each escape is no hex digit, so the escape ends
    // where it should.
    EXPECT_EQ(*account->email_utf8, "j\xC3\xB6rg@example.com");
    EXPECT_EQ(*account->password_utf8, "p\xC3\xA4ssword");
    EXPECT_EQ(account->kept_email, u"jörg@example.com");
}

TEST_F(Commands, OpenSessionWithoutRememberKeepsTheLoginFormAndNoCredentials) {
    PluginHost p;
    // The third argument is the remember choice. With 0 the session still gets its account, but
    // the kept copy stays empty and the menu does not change.
    host::open_session(u"a@b.c", u"pw", 0, u"/tmp/x.pdf", nullptr);
    EXPECT_EQ(host::plugin_state().logged_in, 0);
    EXPECT_EQ(p.menu_names().front(), "SignInToDocusign");
    ASSERT_NE(session::session_state().account, nullptr);
    EXPECT_TRUE(session::session_state().account->kept_email.empty());
    EXPECT_EQ(*session::session_state().account->email_utf8, "a@b.c");
}

TEST_F(Commands, OpenSessionWithRememberLogsInAndShowsLogoutForm) {
    PluginHost p;
    // With 1 the same call also fills the kept email and password, sets the login flag and swaps
    // the first menu entry.
    host::open_session(u"a@b.c", u"pw", 1, u"/tmp/x.pdf", nullptr);
    EXPECT_EQ(host::plugin_state().logged_in, 1);
    EXPECT_EQ(p.menu_names().front(), "SignOutOfDocusign");
    EXPECT_EQ(session::session_state().account->kept_email, u"a@b.c");
    EXPECT_EQ(session::session_state().account->kept_password, u"pw");
}

TEST_F(Commands, ReplacedCredentialsStayAliveForAnEarlierWorker) {
    PluginHost p;
    host::open_session(u"first@b.c", u"pw1", 0, u"/tmp/x.pdf", nullptr);
    session::SharedSecret held = session::session_state().account->email_utf8;
    host::open_session(u"second@b.c", u"pw2", 0, u"/tmp/x.pdf", nullptr);
    EXPECT_EQ(*held, "first@b.c");
    EXPECT_EQ(*session::session_state().account->email_utf8, "second@b.c");
}

} // namespace
