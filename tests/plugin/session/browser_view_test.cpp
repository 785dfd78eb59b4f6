// The session tab's browser: which addresses are return pages, and the end of
// a Sign session when the signing page comes back.
#include "session_fixture.h"
#include "tests/support/case_text.h"

#include <gtest/gtest.h>

namespace {

using platform::headless::load;
using qvtest::MessageRecorder;
using qvtest::PluginHost;
using session::RegisteredMessages;

// Read when a test runs, not when the case tables are built, so the addresses follow the settings
// in force at that moment.
std::string base() {
    return service::ServiceSettings::current().return_page_base_url;
}

// Redirects, load failures and the navigation record are reached through free functions and so
// live outside the fixture. Resetting on both sides of a test keeps them from leaking into the
// next one.
class BrowserView : public ::testing::Test {
  protected:
    void SetUp() override { platform::headless::reset(); }
    void TearDown() override { platform::headless::reset(); }

    /// A session view whose browser reports to `m_recorder` instead.
    qvtest::SessionTab open(bool sign) {
        // Both targets are switched to the recorder before the drain, because the drain is what
        // loads the waiting page. Callers therefore get a tab that already has its first page
        // behind it.
        qvtest::SessionTab tab = qvtest::open_session_view(m_plugin, sign);
        tab.view->browser().set_owner_view(m_recorder.handle());
        tab.view->browser().set_notify_window(m_recorder.handle());
        platform::drain_posted_messages(); // the waiting page loads
        return tab;
    }
    platform::WindowHandle browser(const qvtest::SessionTab& tab) {
        return tab.view->browser().handle();
    }
    std::vector<platform::MessageId> posted() {
        // Ids in the order they arrived. Tests that care about the parameters read
        // m_recorder.messages() directly.
        std::vector<platform::MessageId> ids;
        for (const auto& m : m_recorder.messages())
            ids.push_back(m.id);
        return ids;
    }

    PluginHost m_plugin;
    MessageRecorder m_recorder;
};

struct PageCase {
    std::string address; ///< after the return-page base; "*" stands for the base itself
    // A pointer to member, because the ids are obtained at run time: the table names the field,
    // and the test applies it to registered_messages().
    platform::MessageId RegisteredMessages::*message; ///< null: nothing is posted
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << qv_test::quoted(c.address, 60);
}

// The parameter interface is added on its own because BrowserView already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class ReturnPages : public BrowserView, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ReturnPages, ExactAddressPostsItsMessageAndTheLoadGoesOn) {
    const PageCase& c = GetParam();
    for (bool sign : {true, false}) {
        // Without this, the message from the Sign round would still be there in the Send round and
        // break the count of one.
        m_recorder.clear();
        qvtest::SessionTab tab = open(sign);
        std::string address = c.address;
        // Only a leading "*" is replaced, so "*processing_on_cancel.html" becomes the base
        // followed by that name. Full addresses go through unchanged, which lets a case use
        // another scheme or port.
        if (address.starts_with("*"))
            address = base() + address.substr(1);
        ASSERT_TRUE(load(browser(tab), address));
        // The browser posts its message instead of sending it, so the recorder has nothing until
        // the queue is drained.
        platform::drain_posted_messages();
        if (c.message) {
            ASSERT_EQ(posted().size(), 1u) << (sign ? "Sign" : "Send");
            EXPECT_EQ(posted()[0], session::registered_messages().*c.message);
            // Zero here matters: the end of a Sign session posts the send-complete message too,
            // but with 3 (see Revisit).
            EXPECT_EQ(m_recorder.messages()[0].wparam, 0u);
            EXPECT_EQ(m_recorder.messages()[0].lparam, 0);
        } else {
            EXPECT_TRUE(posted().empty()) << (sign ? "Sign" : "Send");
        }
        // Never cancelled: the page is loaded either way.
        EXPECT_EQ(qvtest::completed_loads(browser(tab)).back(), address);
        m_plugin.host().close_tab(tab.tab);
    }
}

// The cases with a null message are near misses: other letter case, a trailing slash, a query, a
// fragment, another scheme or port, and page names that have no message. They pin the match to the
// exact address, unlike the signing page, which is compared without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ReturnPages,
    ::testing::Values(
        PageCase{"*transfer_progress_bar.html", &RegisteredMessages::catch_on_complete_page},
        PageCase{"*processing_send_on_complete.html",
                 &RegisteredMessages::catch_send_on_complete_page},
        PageCase{"*processing_on_viewing_complete.html",
                 &RegisteredMessages::catch_sign_on_viewing_complete_page},
        PageCase{"*processing_on_cancel.html", &RegisteredMessages::catch_sign_on_cancel_page},
        PageCase{"*processing_on_decline.html", &RegisteredMessages::catch_sign_on_decline_page},
        PageCase{"*processing_on_fax_pending.html",
                 &RegisteredMessages::catch_sign_on_fax_pending_page},
        PageCase{"*processing_send_on_save_disable.html", &RegisteredMessages::catch_send_on_save},
        PageCase{"*processing_send_on_cancel_disable.html",
                 &RegisteredMessages::catch_send_on_cancel},
        PageCase{"*processing_send_on_error.html", &RegisteredMessages::catch_send_on_error},
        PageCase{"*processing_send_on_session_end.html",
                 &RegisteredMessages::catch_send_on_session_end},
        PageCase{"*Processing_On_Cancel.html", nullptr},
        PageCase{"*processing_on_cancel.html/", nullptr},
        PageCase{"*processing_on_cancel.html?event=cancel", nullptr},
        PageCase{"*processing_on_cancel.html#top", nullptr},
        PageCase{"https://127.0.0.1:8480/DocuSign/processing_on_cancel.html", nullptr},
        PageCase{"http://127.0.0.1:8481/DocuSign/processing_on_cancel.html", nullptr},
        PageCase{"*processing_on_ttl_expired.html", nullptr},
        PageCase{"*processing_on_session_time_out.html", nullptr},
        PageCase{"*change_on_signing_complete.html", nullptr}));

// The address loaded has no message of its own, as the table above shows, so each message comes
// from the page the redirect leads to. Two loads must give two messages, which rules out dropping
// repeats. Comparing the whole list also shows that loading the same address again posts nothing
// else here.
TEST_F(BrowserView, ARedirectChainReportsEachReturnPageItPasses) {
    qvtest::SessionTab tab = open(true);
    platform::headless::set_redirect(base() + "change_on_signing_complete.html",
                                     base() + "transfer_progress_bar.html");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(load(browser(tab), base() + "change_on_signing_complete.html"));
    platform::drain_posted_messages();
    const platform::MessageId complete = session::registered_messages().catch_on_complete_page;
    EXPECT_EQ(posted(), (std::vector<platform::MessageId>{complete, complete}));
}

struct RevisitCase {
    bool sign;
    std::vector<std::string> loads; ///< after the waiting page
    // Stays empty for a Send session, however many pages it loads.
    std::string recorded;           ///< the signing page the browser recorded
    bool finished;                  ///< the 6038 box and the message (3) follow
};

void PrintTo(const RevisitCase& c, std::ostream* os) {
    *os << (c.sign ? "Sign" : "Send");
    for (const auto& l : c.loads)
        *os << " " << l;
}

class Revisit : public BrowserView, public ::testing::WithParamInterface<RevisitCase> {};

// The first page that is not the waiting page is recorded as the signing page, and loading it
// again finishes the session. In the second case kSigning is recorded, "next" changes nothing, and
// the second kSigning brings the box and the message.
TEST_P(Revisit, TheSigningPageLoadedAgainEndsASignSessionOnlyAfterTheEvent) {
    const RevisitCase& c = GetParam();
    qvtest::SessionTab tab = open(c.sign);
    // Nothing is drained inside the loop, so a box seen here could only have come up during the
    // load itself.
    for (std::size_t i = 0; i < c.loads.size(); ++i) {
        ASSERT_TRUE(load(browser(tab), c.loads[i]));
        // The box never comes up inside the browser's event.
        EXPECT_TRUE(m_plugin.boxes().empty());
    }
    // Read before the drain: the address is recorded during the load, not by posted work.
    EXPECT_EQ(platform::to_utf8(tab.view->browser().signing_page_address()), c.recorded);
    // The second drain picks up whatever was posted while the first one ran. The quiet cases go
    // through both as well, so their empty result does not just mean a message still waiting.
    platform::drain_posted_messages();
    platform::drain_posted_messages();
    if (!c.finished) {
        EXPECT_TRUE(m_plugin.boxes().empty());
        EXPECT_TRUE(posted().empty());
        return;
    }
    const auto boxes = m_plugin.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"You have finished it. Please check your activities or the signed PDF in your "
              u"mailbox.");
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(boxes[0].owner, 0u);
    ASSERT_EQ(m_recorder.messages().size(), 1u);
    EXPECT_EQ(m_recorder.messages()[0].id,
              session::registered_messages().catch_send_on_complete_page);
    // The 3 tells this message from the one with the same id that a return page posts with 0.
    EXPECT_EQ(m_recorder.messages()[0].wparam, 3u);
}

// Not a return page, so loading it posts nothing by itself and whatever arrives comes from the
// revisit.
const std::string kSigning = "https://127.0.0.1:8443/Signing/StartInSession.aspx?t=abc";

// In the fourth case the waiting page comes first and is passed over, so the single kSigning is a
// first visit and finishes nothing. In the last, three loads of the same page leave a Send session
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Sessions, Revisit,
    ::testing::Values(
        RevisitCase{true, {kSigning, "https://127.0.0.1:8443/Signing/next"}, kSigning, false},
        RevisitCase{
            true, {kSigning, "https://127.0.0.1:8443/Signing/next", kSigning}, kSigning, true},
        // Letter case does not make it another page.
        RevisitCase{true,
                    {kSigning, "https://127.0.0.1:8443/SIGNING/StartInSession.aspx?t=abc"},
                    kSigning,
                    true},
        // The waiting page (in any letter case) is never the signing page.
        RevisitCase{true, {"/QV/DOCUSIGN/TRANSFER.HTML", kSigning}, kSigning, false},
        RevisitCase{false, {kSigning, kSigning, kSigning}, "", false}));

// Two loads in a row are enough to finish the session, so the box is already due when the tab
// closes. The recorder outlives the tab, so a message sent in spite of the closing would still be
// seen.
TEST_F(BrowserView, TheFinishedBoxIsDroppedWhenTheTabClosedFirst) {
    qvtest::SessionTab tab = open(true);
    ASSERT_TRUE(load(browser(tab), kSigning));
    ASSERT_TRUE(load(browser(tab), kSigning));
    m_plugin.host().close_tab(tab.tab);
    platform::drain_posted_messages();
    EXPECT_TRUE(m_plugin.boxes().empty());
    EXPECT_TRUE(posted().empty());
}

// No page is loaded after the waiting page, so the silence must already be in place by then. The
// dialog call returns true, yet the list of shown dialogs stays empty.
TEST_F(BrowserView, IsSilentFromItsFirstPage) {
    qvtest::SessionTab tab = open(true);
    EXPECT_TRUE(tab.view->browser().is_silent());
    EXPECT_TRUE(platform::headless::script_dialog(browser(tab), "alert", "hello"));
    EXPECT_TRUE(platform::headless::shown_script_dialogs().empty());
}

struct FailedLoadCase {
    const char* what;
    // Flags that can be joined with "|". The box then names each problem, separated by semicolons,
    // as in the case of a wrong host and an expired certificate.
    unsigned problems; ///< certificate problems of the failed load (0: another failure)
    int language;
    std::u16string box; ///< empty: no box
};

void PrintTo(const FailedLoadCase& c, std::ostream* os) {
    *os << c.what;
}

class FailedLoad : public BrowserView, public ::testing::WithParamInterface<FailedLoadCase> {};

// A page refused for its certificate is named in a box (host and problem) once
// the browser's event has returned; any failed load leaves the session as it
// is: the tab stays and nothing is posted.
TEST_P(FailedLoad, ACertificateFailureNamesTheHostAndTheProblemOtherFailuresStayQuiet) {
    const FailedLoadCase& c = GetParam();
    // Set before the tab opens, so the session runs in the case's language from its start.
    m_plugin.host().set_language(c.language);
    qvtest::SessionTab tab = open(true);
    // Has a port and a path on purpose: the box is expected to name the bare host,
    // pages.example.test.
    const std::string page = "https://pages.example.test:9443/Signing/StartInSession.aspx";
    platform::headless::set_load_failure(page, c.problems);
    // True even though the page fails, so it says nothing about the outcome; the navigation record
    // below does.
    ASSERT_TRUE(load(browser(tab), page));
    EXPECT_TRUE(m_plugin.boxes().empty()) << "a box inside the browser's event";
    platform::drain_posted_messages();
    const auto boxes = m_plugin.boxes();
    if (c.box.empty()) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].type, 0x40);
    }
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(qvtest::tab_is_open(m_plugin, tab.tab));
    // Proves that the load really failed. Without it, the case that expects no box would also pass
    // if the page had simply loaded.
    const auto events = platform::headless::navigations();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, platform::headless::Navigation::failed);
    EXPECT_EQ(events.back().url, page);
    m_plugin.host().close_tab(tab.tab);
}

// The last case pairs 0 problems with an empty text: a failure that has nothing to do with the
// certificate must bring up no box.
INSTANTIATE_TEST_SUITE_P(
    Pages, FailedLoad,
    ::testing::Values(
        FailedLoadCase{"unknown issuer", platform::certificate_unknown_issuer,
                       qvhost::language_english,
                       u"The page from pages.example.test was not shown: its security "
                       u"certificate cannot be trusted (it is not issued by an authority this "
                       u"computer trusts)."},
        FailedLoadCase{"wrong host and expired",
                       platform::certificate_wrong_host | platform::certificate_expired,
                       qvhost::language_english,
                       u"The page from pages.example.test was not shown: its security "
                       u"certificate cannot be trusted (it is made out for another host name; "
                       u"it has expired)."},
        FailedLoadCase{"unknown issuer, German", platform::certificate_unknown_issuer,
                       qvhost::language_german,
                       u"Die Seite von pages.example.test wurde nicht angezeigt: Ihrem "
                       u"Sicherheitszertifikat kann nicht vertraut werden (es ist von keiner "
                       u"Stelle ausgestellt, der dieser Computer vertraut)."},
        FailedLoadCase{"not a certificate failure", 0, qvhost::language_english, u""}));

} // namespace
