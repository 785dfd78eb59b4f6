// The UI elements in both forms: names, titles, records, enable rule, language
// changes and the Login/Logout switch.
#include "host/commands.h"
#include "host/plugin_state.h"
#include "hostapi/host_call.h"
#include "plugin_fixture.h"

#include <gtest/gtest.h>

namespace {

using qvtest::PluginHost;
using qvtest::record_of;

TEST(ClassicForm, ToolbarButtonAndMenuCarryTitlesRecordsAndKinds) {
    PluginHost p(qvhost::UiForm::classic);
    const auto& toolbars = p.runtime().toolbars();
    ASSERT_EQ(toolbars.size(), 1u);
    EXPECT_EQ(toolbars[0]->name, "docuSign");
    EXPECT_EQ(toolbars[0]->title, u"DocuSign");
    EXPECT_EQ(toolbars[0]->caption, u"DocuSi&gn");
    EXPECT_TRUE(toolbars[0]->shown);

    QvToolbarButton* button = p.button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->title, u"DocuSign");
    EXPECT_EQ(button->tooltip, u"Sign PDFs with DocuSign");
    EXPECT_TRUE(button->has_icon);
    EXPECT_NE(button->press, nullptr);
    ASSERT_NE(button->record, nullptr);
    EXPECT_NE(static_cast<host::CommandRecord*>(button->record)->popup_menu, nullptr);

    struct Expected {
        const char* name;
        std::u16string title;
        int kind;
    };
    const Expected expected[] = {
        {"SignInToDocusign", u"Login to DocuSign", host::command_login},
        {"SignADocument", u"Sign with DocuSign", host::command_sign},
        {"SendDocumentForSignature", u"Send via DocuSign", host::command_send},
        {"DocuSignEnvelopes", u"DocuSign Envelopes", host::command_envelopes},
    };
    auto items = p.menu_items();
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(items[i]->name, expected[i].name);
        EXPECT_EQ(items[i]->title, expected[i].title);
        ASSERT_NE(record_of(items[i]), nullptr);
        EXPECT_EQ(record_of(items[i])->kind, expected[i].kind);
        EXPECT_EQ(record_of(items[i])->ribbon, 0);
        EXPECT_EQ(record_of(items[i])->popup_menu, nullptr);
        EXPECT_NE(items[i]->execute, nullptr);
    }
    EXPECT_TRUE(p.runtime().find_ribbon_element("DocuSign") == nullptr);
}

TEST(RibbonForm, DropDownOnSignaturePanelWithThreeSubItems) {
    PluginHost p(qvhost::UiForm::ribbon);
    QvRibbonElement* element = p.runtime().find_ribbon_element("DocuSign");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->title, u"DocuSign");
    EXPECT_EQ(element->tooltip_title, u"DocuSign"); // 6007, given last
    EXPECT_EQ(element->tooltip_description, u"Sign PDFs with DocuSign");
    EXPECT_TRUE(p.runtime().toolbars().empty());

    struct Expected {
        const char* name;
        std::u16string title;
        int kind;
    };
    const Expected expected[] = {
        {"Login", u"Login to DocuSign", host::command_login},
        {"SignDoc", u"Sign with DocuSign", host::command_sign},
        {"SendDoc", u"Send via DocuSign", host::command_send},
        {"DocuSignEnvelopes", u"DocuSign Envelopes", host::command_envelopes},
    };
    ASSERT_EQ(element->sub_items.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        const QvRibbonElement& item = *element->sub_items[i];
        EXPECT_EQ(item.name, expected[i].name);
        EXPECT_EQ(item.title, expected[i].title);
        ASSERT_NE(record_of(&item), nullptr);
        EXPECT_EQ(record_of(&item)->kind, expected[i].kind);
        EXPECT_EQ(record_of(&item)->ribbon, 1);
        EXPECT_NE(item.execute, nullptr);
        EXPECT_NE(item.release, nullptr); // the host frees the record with the element
    }
}

TEST(NoPluginUi, HostThatShowsNoPluginUiGetsNoElements) {
    PluginHost p(qvhost::UiForm::none);
    EXPECT_TRUE(p.runtime().toolbars().empty());
    EXPECT_EQ(p.runtime().find_ribbon_element("DocuSign"), nullptr);
}

struct EnableCase {
    const char* file_name;
    bool enabled;
};

void PrintTo(const EnableCase& c, std::ostream* os) {
    *os << c.file_name;
}

class EnableRule : public ::testing::TestWithParam<EnableCase> {};

TEST_P(EnableRule, DocumentsWhosePathEndsInFcdDisableTheElements) {
    PluginHost p(qvhost::UiForm::classic);
    ASSERT_NE(p.button(), nullptr);
    std::string error;
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf(GetParam().file_name), &error), nullptr)
        << error;
    EXPECT_EQ(qvhost::HostRuntime::button_enabled(*p.button()), GetParam().enabled);
    EXPECT_EQ(host::plugin_state().enable_state, GetParam().enabled ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, EnableRule,
                         ::testing::Values(EnableCase{"plain.pdf", true},
                                           EnableCase{"form.fcd", false}, EnableCase{"fcd", false},
                                           EnableCase{"form.fcd.pdf", true},
                                           EnableCase{"notes.fc", true}));

TEST(EnableRule, RibbonElementFollowsTheActiveDocument) {
    PluginHost p(qvhost::UiForm::ribbon);
    QvRibbonElement* element = p.runtime().find_ribbon_element("DocuSign");
    ASSERT_NE(element, nullptr);
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("locked.fcd")), nullptr);
    EXPECT_FALSE(qvhost::HostRuntime::element_enabled(*element));
    ASSERT_NE(p.host().open_document(qvtest::sample_pdf("open.pdf")), nullptr);
    EXPECT_TRUE(qvhost::HostRuntime::element_enabled(*element));
}

TEST(LoginLogoutForm, MenuReadsLogoutAfterLoginAndLoginAfterLogout) {
    PluginHost p(qvhost::UiForm::classic);
    host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::classic);
    EXPECT_EQ(p.menu_names(),
              (std::vector<std::string>{"SignOutOfDocusign", "SignADocument",
                                        "SendDocumentForSignature", "DocuSignEnvelopes"}));
    ASSERT_NE(record_of(p.menu_item("SignOutOfDocusign")), nullptr);
    EXPECT_EQ(record_of(p.menu_item("SignOutOfDocusign"))->kind, host::command_logout);
    EXPECT_EQ(p.menu_item("SignOutOfDocusign")->title, u"Logout of DocuSign");

    ASSERT_TRUE(p.host().choose_menu_item("SignOutOfDocusign"));
    EXPECT_EQ(host::plugin_state().logged_in, 0);
    EXPECT_EQ(p.menu_names(),
              (std::vector<std::string>{"SignInToDocusign", "SignADocument",
                                        "SendDocumentForSignature", "DocuSignEnvelopes"}));
    EXPECT_EQ(record_of(p.menu_item("SignInToDocusign"))->kind, host::command_login);
    auto boxes = p.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"You are now logged out of DocuSign.");
    EXPECT_EQ(boxes[0].type, 0x40);
    EXPECT_EQ(boxes[0].caption, u"Quarvel Reader");
}

TEST(LoginLogoutForm, RibbonLoginItemSwitchesKindAndTitle) {
    PluginHost p(qvhost::UiForm::ribbon);
    host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::ribbon);
    QvRibbonElement* login = p.runtime().find_ribbon_element("Login");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->title, u"Logout of DocuSign");
    EXPECT_EQ(record_of(login)->kind, host::command_logout);
    EXPECT_EQ(record_of(login)->ribbon, 1);

    ASSERT_TRUE(p.host().press_ribbon_item("Login"));
    EXPECT_EQ(login->title, u"Login to DocuSign");
    EXPECT_EQ(record_of(login)->kind, host::command_login);
    EXPECT_EQ(host::plugin_state().logged_in, 0);
}

TEST(LanguageChange, RetitlesInGermanAndKeepsTheLogoutTitle) {
    PluginHost p(qvhost::UiForm::classic);
    host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::classic);
    p.host().set_language(qvhost::language_german);
    EXPECT_EQ(p.button()->title, u"DocuSign");
    EXPECT_EQ(p.button()->tooltip, u"PDFs mit DocuSign unterschreiben");
    EXPECT_EQ(p.menu_item("SignOutOfDocusign")->title, u"Von DocuSign abmelden");
    EXPECT_EQ(p.menu_item("SignADocument")->title, u"Mit DocuSign unterschreiben");
    EXPECT_EQ(p.menu_item("SendDocumentForSignature")->title, u"Über DocuSign senden");
    EXPECT_EQ(p.menu_item("SignInToDocusign"), nullptr);
}

TEST(LanguageChange, RibbonKeepsTheLogoutTitle) {
    PluginHost p(qvhost::UiForm::ribbon);
    host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::ribbon);
    p.host().set_language(qvhost::language_german);
    EXPECT_EQ(p.runtime().find_ribbon_element("Login")->title, u"Von DocuSign abmelden");
    EXPECT_EQ(p.runtime().find_ribbon_element("SignDoc")->title, u"Mit DocuSign unterschreiben");
    EXPECT_EQ(p.runtime().find_ribbon_element("DocuSign")->tooltip_description,
              u"PDFs mit DocuSign unterschreiben");
}

TEST(Unload, LeavesNoStateAndWithdrawsTheBridge) {
    {
        PluginHost p(qvhost::UiForm::classic);
        host::complete_login_command(u"user@example.com", u"secret", host::FormStyle::classic);
        EXPECT_TRUE(p.runtime().has_bridge());
        EXPECT_NE(hostapi::host_link().loader, nullptr);
        p.host().unload_plugin();
        EXPECT_FALSE(p.runtime().has_bridge());
    }
    const host::PluginState& state = host::plugin_state();
    EXPECT_EQ(state.popup_menu, nullptr);
    EXPECT_EQ(state.toolbar, nullptr);
    EXPECT_EQ(state.sign_out_item, nullptr);
    EXPECT_EQ(state.language_record, nullptr);
    EXPECT_EQ(state.logged_in, 0);
    EXPECT_EQ(hostapi::host_link().loader, nullptr);
    EXPECT_EQ(session::session_state().account, nullptr);
}

} // namespace
