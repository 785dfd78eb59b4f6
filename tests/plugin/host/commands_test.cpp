// The command handler's refusals and its handling of the logged-in state.
#include "host/commands.h"
#include "host/plugin_state.h"
#include "hostapi/host_call.h"
#include "platform/utf8.h"
#include "plugin_fixture.h"
#include "resources/dialog_templates.h"
#include "resources/resource_store.h"
#include "resources/strings.h"
#include "session/net_progress_bar.h"
#include "session_fixture.h"
#include "tests/support/logged.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace {

using qvtest::PluginHost;

// Sessions started here talk to a loopback service that never answers, so
// their jobs run until the test lets them fail.
class Commands : public ::testing::Test {
  protected:
    void TearDown() override {
        m_service.stop();
        EXPECT_TRUE(qvtest::wait_for_jobs());
        session::session_state().upload_in_progress = false;
        session::session_state().session_tab_open = false;
    }

    /// Signs the open document with kept credentials: a tab and a running job.
    qvhost::Tab* start_sign(PluginHost& p) {
        if (!host::plugin_state().logged_in)
            host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::classic);
        const std::size_t before = p.host().open_plugin_tabs().size();
        EXPECT_TRUE(p.host().choose_menu_item("SignADocument"));
        const auto tabs = p.host().open_plugin_tabs();
        EXPECT_EQ(tabs.size(), before + 1);
        return tabs.empty() ? nullptr : tabs.back();
    }

    qvtest::SilentService m_service;
    qvtest::ScopedSettings m_settings{qvtest::loopback_settings(m_service.port())};
};

struct BusyCase {
    const char* item;
    bool logged_in;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.item << (c.logged_in ? ", logged in" : ", logged out");
}

class UploadInProgress : public Commands, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(UploadInProgress, EveryCommandIsRefusedAfterItReturnedAndStateIsKept) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("busy.pdf")), nullptr);
    ASSERT_NE(start_sign(p), nullptr);
    ASSERT_TRUE(session::session_state().upload_in_progress);
    if (!GetParam().logged_in)
        host::logout(host::FormStyle::classic);
    p.host().clear_message_boxes();

    ASSERT_TRUE(p.host().choose_menu_item(GetParam().item));
    // The command returns before its message is shown.
    EXPECT_TRUE(p.boxes().empty());
    ASSERT_TRUE(qvtest::wait_for([&] { return !p.boxes().empty(); }));
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Upload in progress. Please wait.");
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(host::plugin_state().logged_in, GetParam().logged_in ? 1 : 0);
    EXPECT_TRUE(p.host().events_named("dialog_shown").empty());
    EXPECT_EQ(p.host().open_plugin_tabs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Items, UploadInProgress,
                         ::testing::Values(BusyCase{"SignADocument", false},
                                           BusyCase{"SendDocumentForSignature", true},
                                           BusyCase{"SignInToDocusign", false},
                                           BusyCase{"SignOutOfDocusign", true}));

struct RefusalCase {
    const char* item;
    bool open_document;
    bool edit_document;
    std::u16string message;
};

// The command and the state it meets, e.g. "SignADocument, edited document".
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.item;
    if (!c.open_document)
        *os << ", no document";
    else
        *os << (c.edit_document ? ", edited document" : ", saved document");
}

class Refusals : public Commands, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, SignAndSendExplainWhyAndAskForNothing) {
    const RefusalCase& c = GetParam();
    PluginHost p;
    if (c.open_document) {
        ASSERT_NE(p.host().open_document(qvtest::sample_pdf("refusal.pdf")), nullptr);
    }
    if (c.edit_document) {
        ASSERT_TRUE(p.host().edit_active_document());
    }
    ASSERT_TRUE(p.host().choose_menu_item(c.item));
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(boxes[0].caption, u"Quarvel Reader");
    EXPECT_TRUE(p.host().events_named("dialog_shown").empty()) << "no login dialog";
    EXPECT_TRUE(p.host().open_plugin_tabs().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals,
                         ::testing::Values(RefusalCase{"SendDocumentForSignature", false, false,
                                                       u"Please open/select a local document."},
                                           RefusalCase{"SignADocument", false, false,
                                                       u"Please open/select a local document."},
                                           RefusalCase{"SendDocumentForSignature", true, true,
                                                       u"Please save your document changes."},
                                           RefusalCase{"SignADocument", true, true,
                                                       u"Please save your document changes."}));

TEST_F(Commands, SignWhileLoggedOutAsksForCredentialsAndCancelDoesNothing) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("cancel.pdf")), nullptr);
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
    host::complete_login_command(u"jörg@example.com", u"pässword", host::FormStyle::classic);
    ASSERT_TRUE(p.host().choose_menu_item("SignADocument"));
    EXPECT_TRUE(p.host().events_named("dialog_shown").empty());
    EXPECT_TRUE(p.boxes().empty());
    const auto& account = session::session_state().account;
    ASSERT_NE(account, nullptr);
    ASSERT_NE(account->email_utf8, nullptr);
    EXPECT_EQ(*account->email_utf8, "j\xC3\xB6rg@example.com");
    EXPECT_EQ(*account->password_utf8, "p\xC3\xA4ssword");
    EXPECT_EQ(account->kept_email, u"jörg@example.com");

    // The session tab, its view on the waiting page, and the session's job.
    const auto tabs = p.host().open_plugin_tabs();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0]->title, u"[online] kept.pdf");
    EXPECT_EQ(p.host().events_named("tab_opened").back().value("title", ""), "[online] kept.pdf");
    session::main_view* view = qvtest::session_view_of(tabs[0]);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tab_id(), tabs[0]->id);
    EXPECT_TRUE(view->is_sign_session());
    EXPECT_TRUE(view->pending());
    const std::string waiting_page = resources::waiting_page_path();
    EXPECT_EQ(waiting_page, std::string(QV_BIN_DIR) + "/docusign/transfer.html");
    EXPECT_TRUE(std::filesystem::exists(waiting_page));
    platform::drain_posted_messages();
    EXPECT_EQ(qvtest::completed_loads(view->browser().handle()),
              std::vector<std::string>{waiting_page});
    EXPECT_EQ(view->document_path(), platform::to_utf16(qvtest::sample_pdf("kept.pdf").string()));
    EXPECT_EQ(session::running_jobs(), 1);
    EXPECT_TRUE(session::session_state().upload_in_progress);
    EXPECT_TRUE(session::session_state().session_tab_open);
}

TEST_F(Commands, ASecondSessionWaitsForTheTabNotForTheEarlierJob) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("twice.pdf")), nullptr);
    qvhost::Tab* first = start_sign(p);
    ASSERT_NE(first, nullptr);
    const platform::WindowHandle first_view = qvtest::session_view_of(first)->handle();

    // The upload runs: 6033. Once it stopped waiting for its upload the open
    // tab still refuses: 6036.
    ASSERT_TRUE(p.host().choose_menu_item("SendDocumentForSignature"));
    ASSERT_TRUE(qvtest::wait_for([&] { return !p.boxes().empty(); }));
    EXPECT_EQ(p.boxes().back().text, u"Upload in progress. Please wait.");
    session::session_state().upload_in_progress = false;
    ASSERT_TRUE(p.host().choose_menu_item("SignADocument"));
    EXPECT_EQ(p.boxes().back().text, u"Only one PDF can be DocuSigned at a time. To process a "
                                     u"new PDF, please close currently opened one.");
    EXPECT_EQ(p.host().open_plugin_tabs().size(), 1u);

    // Closing the tab lets the next Sign in while the first job still waits.
    session::session_state().upload_in_progress = true;
    ASSERT_TRUE(p.host().close_tab(first->id));
    EXPECT_FALSE(platform::is_window(first_view)) << "its result has nobody to go to";
    EXPECT_FALSE(session::session_state().upload_in_progress);
    EXPECT_EQ(session::running_jobs(), 1);
    p.host().clear_message_boxes();
    qvhost::Tab* second = start_sign(p);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(p.boxes().empty()) << "asks nothing";
    EXPECT_EQ(session::running_jobs(), 2);
    ASSERT_NE(qvtest::session_view_of(second), nullptr);
    EXPECT_TRUE(qvtest::session_view_of(second)->pending());

    // Both exchanges fail: only the open tab hears of it.
    m_service.stop();
    ASSERT_TRUE(qvtest::wait_for([&] { return !p.boxes().empty(); }));
    ASSERT_TRUE(qvtest::wait_for_jobs());
    platform::drain_posted_messages();
    ASSERT_EQ(p.boxes().size(), 1u);
    EXPECT_EQ(p.boxes()[0].text, u"Internet connection lost. ");
    EXPECT_TRUE(p.host().open_plugin_tabs().empty());
    EXPECT_FALSE(session::session_state().upload_in_progress);
    EXPECT_FALSE(session::session_state().session_tab_open);
}

// A document deleted after it was opened is said to be unreadable, with its
// name and the cause, not as a lost connection; the session ends.
TEST_F(Commands, ADocumentGoneSinceItOpenedIsNamedWithItsCause) {
    PluginHost p;
    const auto document = qvtest::sample_pdf("gone-since.pdf");
    ASSERT_NE(p.host().open_document(document), nullptr);
    std::filesystem::remove(document);
    p.host().clear_message_boxes();
    ASSERT_NE(start_sign(p), nullptr);
    ASSERT_TRUE(qvtest::wait_for([&] { return !p.boxes().empty(); }));
    ASSERT_TRUE(qvtest::wait_for_jobs());
    platform::drain_posted_messages();
    const auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The document " + platform::to_utf16(document.string()) +
                                 u" can no longer be read (No such file or directory). This tab "
                                 u"will now be closed.");
    EXPECT_EQ(boxes[0].type, 0x10);
    EXPECT_TRUE(p.host().open_plugin_tabs().empty()) << "the session ended";
    EXPECT_FALSE(session::session_state().upload_in_progress);
}

// A host whose tab operation fails: the command leaves no mark and no view.
QvHostManager* g_real_manager = nullptr;
void* without_tabs(int category, int selector, void* plugin_id) {
    if (category == 20 && selector == 57)
        return nullptr;
    return g_real_manager->get_entry(category, selector, plugin_id);
}

TEST_F(Commands, NoTabFromTheHostLeavesNoMarkBehind) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("notab.pdf")), nullptr);
    host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::classic);
    g_real_manager = hostapi::host_link().manager;
    QvHostManager failing{sizeof(QvHostManager), &without_tabs};
    hostapi::host_link().manager = &failing;
    bool chosen = false;
    const std::string log =
        qv_test::logged_by([&] { chosen = p.host().choose_menu_item("SignADocument"); });
    hostapi::host_link().manager = g_real_manager;
    ASSERT_TRUE(chosen);
    EXPECT_NE(log.find("quarvel-docusign: the host lacks operation 20/57\n"), std::string::npos)
        << log;
    EXPECT_FALSE(session::session_state().session_tab_open);
    EXPECT_FALSE(session::session_state().upload_in_progress);
    EXPECT_EQ(session::running_jobs(), 0);
    ASSERT_NE(start_sign(p), nullptr) << "the next Sign is accepted";
}

TEST_F(Commands, OpenSessionWithoutRememberKeepsTheLoginFormAndNoCredentials) {
    PluginHost p;
    host::open_session(u"a@b.c", u"pw", host::RememberChoice::not_remembered, u"/tmp/x.pdf",
                       nullptr);
    // No command: no tab, and no job.
    EXPECT_TRUE(p.host().open_plugin_tabs().empty());
    EXPECT_EQ(session::running_jobs(), 0);
    EXPECT_FALSE(session::session_state().session_tab_open);
    EXPECT_EQ(host::plugin_state().logged_in, 0);
    EXPECT_EQ(p.menu_names().front(), "SignInToDocusign");
    ASSERT_NE(session::session_state().account, nullptr);
    EXPECT_TRUE(session::session_state().account->kept_email.empty());
    EXPECT_EQ(*session::session_state().account->email_utf8, "a@b.c");
}

TEST_F(Commands, OpenSessionWithRememberLogsInAndShowsLogoutForm) {
    PluginHost p;
    host::open_session(u"a@b.c", u"pw", host::RememberChoice::remember, u"/tmp/x.pdf", nullptr);
    EXPECT_EQ(host::plugin_state().logged_in, 1);
    EXPECT_EQ(p.menu_names().front(), "SignOutOfDocusign");
    EXPECT_EQ(session::session_state().account->kept_email, u"a@b.c");
    EXPECT_EQ(session::session_state().account->kept_password, u"pw");
}

TEST_F(Commands, LogoutWipesTheKeptLoginAndTheNextSignAsksAgain) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("logout.pdf")), nullptr);
    host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::classic);
    host::logout(host::FormStyle::classic);
    ASSERT_NE(session::session_state().account, nullptr);
    EXPECT_TRUE(session::session_state().account->kept_email.empty());
    EXPECT_TRUE(session::session_state().account->kept_password.empty());
    bool asked = false;
    qvtest::on_dialog(
        resources::dlg_login, [](platform::Dialog& d) { d.handle_button(2); }, &asked);
    ASSERT_TRUE(p.host().choose_menu_item("SignADocument"));
    EXPECT_TRUE(asked);
}

// A started browser waits for the next session from the moment the user turns
// to DocuSign (the menu, the login dialog) and again once a logged-in session
// that took one has its first service page (not while that page loads). No two
// live views ever share one; logout and unload let the kept one go, and a
// reader that never uses DocuSign gets none.
TEST_F(Commands, AKeptBrowserGoesToOneSessionOnlyAndGoesAtLogoutAndUnload) {
    using platform::headless::browser_of;
    using platform::headless::kept_browser;
    const auto browser_of_tab = [](qvhost::Tab* tab) {
        session::main_view* view = qvtest::session_view_of(tab);
        return view ? browser_of(view->browser().handle()) : 0;
    };
    // The service's page stands in the tab, as the session's exchanges yield it.
    const auto page_loaded = [](qvhost::Tab* tab) {
        session::main_view* view = qvtest::session_view_of(tab);
        ASSERT_NE(view, nullptr);
        platform::drain_posted_messages();
        ASSERT_TRUE(platform::headless::load(view->browser().handle(),
                                             "https://127.0.0.1:1/Signing/StartInSession.aspx"));
        platform::drain_posted_messages();
    };
    {
        PluginHost p;
        ASSERT_NE(p.host().open_document(qvtest::sample_pdf("kept-browser.pdf")), nullptr);
        platform::drain_posted_messages();
        EXPECT_EQ(kept_browser(), 0) << "no browser before any DocuSign command";

        // Logged out: the menu makes one, the login dialog cancelled leaves it.
        bool asked = false;
        qvtest::on_dialog(
            resources::dlg_login, [](platform::Dialog& d) { d.handle_button(2); }, &asked);
        ASSERT_TRUE(p.host().choose_menu_item("SignADocument"));
        ASSERT_TRUE(asked);
        const int at_intent = kept_browser();
        EXPECT_NE(at_intent, 0);

        // The first session takes that one; the next is another.
        qvhost::Tab* first = start_sign(p);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(browser_of_tab(first), at_intent);
        EXPECT_EQ(kept_browser(), 0) << "none starts while the session's page loads";
        page_loaded(first);
        const int for_second = kept_browser();
        EXPECT_NE(for_second, 0);
        EXPECT_NE(for_second, at_intent);

        session::session_state().upload_in_progress = false;
        ASSERT_TRUE(p.host().close_tab(first->id));
        qvhost::Tab* second = start_sign(p);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(browser_of_tab(second), for_second);
        page_loaded(second);
        const int for_third = kept_browser();
        EXPECT_NE(for_third, 0);
        EXPECT_NE(for_third, for_second);
        EXPECT_NE(for_third, at_intent);

        // Logging out lets the kept one go; the live session keeps its own.
        session::session_state().upload_in_progress = false;
        host::logout(host::FormStyle::classic);
        EXPECT_EQ(kept_browser(), 0);
        EXPECT_EQ(browser_of_tab(second), for_second);
        // The sessions' jobs end before this host goes and the next one comes.
        m_service.stop();
        ASSERT_TRUE(qvtest::wait_for_jobs());
    }
    {
        PluginHost p;
        ASSERT_NE(p.host().open_document(qvtest::sample_pdf("unload.pdf")), nullptr);
        host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::classic);
        ASSERT_TRUE(p.host().press_toolbar_button());
        EXPECT_NE(kept_browser(), 0);
    }
    EXPECT_EQ(kept_browser(), 0) << "the unload lets the kept browser go";
}

// A running job works with the texts it started with: another login replacing
// the account's texts leaves the job's alone, and they go, wiped, once the job
// and its tab are done with them.
TEST_F(Commands, ARunningJobKeepsItsCredentialsThroughAReplacementAndTheyGoWipedAfter) {
    PluginHost p;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("replaced.pdf")), nullptr);
    host::complete_login_command(u"first@b.c", u"first-pass", host::FormStyle::classic);
    qvhost::Tab* first = start_sign(p);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(session::running_jobs(), 1);
    // Watched, not held: only the job and its tab hold them.
    const std::weak_ptr<const std::string> job_email = session::session_state().account->email_utf8;
    const std::weak_ptr<const std::string> job_password =
        session::session_state().account->password_utf8;
    for (const auto& text : {job_email.lock(), job_password.lock()}) {
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::get_deleter<session::WipeOnRelease>(text), nullptr) << "wiped when released";
    }

    // The tab closes while the job still waits on the service; another user logs
    // in and signs: the account's texts are the new ones.
    ASSERT_TRUE(p.host().close_tab(first->id));
    EXPECT_EQ(session::running_jobs(), 1);
    host::logout(host::FormStyle::classic);
    host::complete_login_command(u"second@b.c", u"second-pass", host::FormStyle::classic);
    ASSERT_NE(start_sign(p), nullptr);
    EXPECT_EQ(session::running_jobs(), 2);
    EXPECT_EQ(*session::session_state().account->email_utf8, "second@b.c");
    EXPECT_EQ(*session::session_state().account->password_utf8, "second-pass");
    ASSERT_FALSE(job_email.expired());
    ASSERT_FALSE(job_password.expired());
    EXPECT_EQ(*job_email.lock(), "first@b.c");
    EXPECT_EQ(*job_password.lock(), "first-pass");

    // Both exchanges fail; once the jobs ended and the open tab is closed,
    // nothing holds the first texts any more.
    m_service.stop();
    ASSERT_TRUE(qvtest::wait_for_jobs());
    platform::drain_posted_messages();
    for (qvhost::Tab* tab : p.host().open_plugin_tabs())
        p.host().close_tab(tab->id);
    platform::drain_posted_messages();
    EXPECT_TRUE(job_email.expired());
    EXPECT_TRUE(job_password.expired());
}

} // namespace

namespace {

// A settings file with a typo in its third line, named by the environment, in
// force as at a fresh start of the host.
class BrokenSettingsFile {
  public:
    BrokenSettingsFile() : m_saved(service::ServiceSettings::current()) {
        m_path = (std::filesystem::temp_directory_path() /
                  ("qv-broken-settings-" + std::to_string(::getpid()) + ".json"))
                     .string();
        std::ofstream(m_path) << "{\n  \"service_host\": \"localhost\",\n  \"service_hots\": "
                                 "\"x\"\n}\n";
        const char* before = std::getenv("QUARVEL_DOCUSIGN_SETTINGS");
        m_had_variable = before != nullptr;
        if (before)
            m_variable = before;
        ::setenv("QUARVEL_DOCUSIGN_SETTINGS", m_path.c_str(), 1);
        service::ServiceSettings::forget_current();
    }
    ~BrokenSettingsFile() {
        if (m_had_variable)
            ::setenv("QUARVEL_DOCUSIGN_SETTINGS", m_variable.c_str(), 1);
        else
            ::unsetenv("QUARVEL_DOCUSIGN_SETTINGS");
        service::ServiceSettings::set_current(m_saved);
        std::filesystem::remove(m_path);
    }
    const std::string& path() const { return m_path; }

  private:
    service::ServiceSettings m_saved;
    std::string m_path;
    std::string m_variable;
    bool m_had_variable = false;
};

struct SettingsBoxCase {
    const char* item;
    int language;
    std::u16string place;    ///< the line and column, in the language
    std::u16string fault;    ///< what is wrong, in the language
    std::u16string what_now; ///< what to do, in the language
};

void PrintTo(const SettingsBoxCase& c, std::ostream* os) {
    *os << c.item << (c.language == qvhost::language_german ? ", German" : ", English");
}

class BrokenSettings : public ::testing::TestWithParam<SettingsBoxCase> {};

// Before any dialog asks for credentials, the command says that the settings
// cannot be used: where, which key, and what to do, in the user's language.
TEST_P(BrokenSettings, TheCommandSaysSoBeforeAnyDialog) {
    const SettingsBoxCase& c = GetParam();
    BrokenSettingsFile file;
    PluginHost p(qvhost::UiForm::classic, c.language);
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("settings.pdf")), nullptr);
    p.host().clear_message_boxes();
    ASSERT_TRUE(p.host().choose_menu_item(c.item));
    const auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, 0x10);
    const std::u16string& text = boxes[0].text;
    EXPECT_NE(text.find(platform::to_utf16(file.path())), std::u16string::npos);
    EXPECT_NE(text.find(c.place), std::u16string::npos) << platform::to_utf8(text);
    EXPECT_NE(text.find(c.fault), std::u16string::npos) << platform::to_utf8(text);
    EXPECT_NE(text.find(c.what_now), std::u16string::npos) << platform::to_utf8(text);
    EXPECT_TRUE(p.host().events_named("dialog_shown").empty()) << "no dialog after the box";
    EXPECT_TRUE(p.host().open_plugin_tabs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BrokenSettings,
    ::testing::Values(
        SettingsBoxCase{"SignADocument", qvhost::language_english, u"line 3, column 3",
                        u"there is no setting \"service_hots\"", u"Please correct the file"},
        SettingsBoxCase{"SendDocumentForSignature", qvhost::language_english, u"line 3, column 3",
                        u"there is no setting \"service_hots\"", u"Please correct the file"},
        SettingsBoxCase{"SignInToDocusign", qvhost::language_english, u"line 3, column 3",
                        u"there is no setting \"service_hots\"", u"Please correct the file"},
        SettingsBoxCase{"SignADocument", qvhost::language_german, u"Zeile 3, Spalte 3",
                        u"es gibt keine Einstellung \"service_hots\"",
                        u"Bitte korrigieren Sie die Datei"},
        SettingsBoxCase{"SignInToDocusign", qvhost::language_german, u"Zeile 3, Spalte 3",
                        u"es gibt keine Einstellung \"service_hots\"",
                        u"Bitte korrigieren Sie die Datei"}));

} // namespace

namespace {

struct WaitingTextCase {
    int language;
    const char* page;
    const char* says;
    std::u16string checking;
};

class WaitingTexts : public ::testing::TestWithParam<WaitingTextCase> {};

// The waiting page of a session tab and the connection-check panel speak the
// host's language.
TEST_P(WaitingTexts, FollowTheHostLanguage) {
    const WaitingTextCase& c = GetParam();
    PluginHost p(qvhost::UiForm::classic, c.language);
    const std::string page = resources::waiting_page_path({}, c.language);
    EXPECT_EQ(page, std::string(QV_BIN_DIR) + "/docusign/" + c.page);
    std::ifstream in(page);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find(c.says), std::string::npos) << page;

    session::NetProgressBar panel;
    ASSERT_TRUE(panel.create_modeless(0, true));
    EXPECT_EQ(panel.control_text(resources::ctl_checking_text), c.checking);
    panel.destroy_window();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WaitingTexts,
    ::testing::Values(WaitingTextCase{qvhost::language_english, "transfer.html",
                                      "Preparing your document for DocuSign",
                                      u"Checking Internet connection..."},
                      WaitingTextCase{qvhost::language_german, "transfer.de.html",
                                      "Ihr Dokument wird für DocuSign vorbereitet",
                                      u"Internetverbindung wird geprüft..."}));

} // namespace
