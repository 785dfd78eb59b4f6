// The handshake and registration against a fake module entry, and the plug-in
// elements (toolbar, popup menu, ribbon) a plug-in builds in its init callback.
#include "hostapi/host_ops.h"
#include "runtime/headless_host.h"
#include "runtime/text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What the fake plug-in answers; each test sets it before loading.
struct FakeConfig {
    // The defaults describe a plug-in the host accepts, so a refusal case needs to change just one
    // field.
    std::uint32_t main_version = QV_PLUGIN_VERSION;
    int main_result = 1;
    std::uint32_t sdk_version = QV_SDK_VERSION;
    int handshake_result = 1;
    int registration_result = 1;
    bool register_init = true;
    // Chooses what fake_init builds: the ribbon drop-down, or else the toolbar button with its
    // popup menu.
    bool build_ribbon = false;
    // Observed.
    std::uint32_t handshake_version_seen = 0;
    std::uint32_t registration_version_seen = 0;
    // Null until fake_handshake stores it; host_fn depends on it, so no host operation can be
    // called before the handshake.
    QvHostManager* manager = nullptr;
    // Init, unload and release in the order they ran.
    std::vector<std::string> calls;
    std::vector<int> executed_kinds;
    // Set by the tests, not observed: enable returns it whenever the host asks, so a change after
    // loading still takes effect.
    int enable_state = 1;
};

// One shared instance, because the host gets plain function pointers that have no room for a
// test's own context.
FakeConfig& fake() {
    static FakeConfig config;
    return config;
}

namespace ops = hostapi::ops;

// The operation's type carries its category, selector and function type, so the untyped entry the
// host returns is cast to the matching signature.
template <typename Op> typename Op::Fn host_fn(Op) {
    return reinterpret_cast<typename Op::Fn>(
        fake().manager->get_entry(Op::category, Op::selector, nullptr));
}

// What the callbacks get back from the host. Kind 0 is sign, 1 is send, 2 is sign in; the toolbar
// button has -1 and is the one record with a menu.
struct Record {
    int kind;
    QvMenu* menu;
};

int execute(void* record) {
    fake().executed_kinds.push_back(static_cast<Record*>(record)->kind);
    return 1;
}
int enable(void*) {
    return fake().enable_state;
}
// A dismissed menu gives a null item: nothing is recorded, yet the press still returns 1. For a
// chosen item, the kind is recorded here from the item's record, and execute is not called.
int press(void* record, int x, int y) {
    auto* r = static_cast<Record*>(record);
    QvMenuItem* chosen = host_fn(ops::menu_popup)(r->menu, x, y);
    if (chosen) {
        auto* rec = static_cast<Record*>(host_fn(ops::menu_item_record)(chosen));
        fake().executed_kinds.push_back(rec->kind);
    }
    return 1;
}
// Handed to the host along with each ribbon record, which makes the host responsible for freeing
// it; the "release" entries let a test count the calls.
void release_record(void* record) {
    fake().calls.push_back("release");
    delete static_cast<Record*>(record);
}

// Menu and toolbar records are set without a release function, so the plug-in owns them and keeps
// them here until fake_unload.
std::vector<Record*>& records() {
    static std::vector<Record*> r;
    return r;
}

// Runs as the registered init callback, after the handshake has stored the manager that host_fn
// needs.
int fake_init() {
    fake().calls.push_back("init");
    if (fake().build_ribbon) {
        QvRibbonBar* bar = host_fn(ops::app_ribbon_bar)();
        auto* cat = host_fn(ops::ribbon_bar_category)(bar, "Ribbon_Category_Protect");
        auto* panel = host_fn(ops::ribbon_category_panel)(cat, "Protect_Panel_Signature");
        QvRibbonElement* e = host_fn(ops::ribbon_panel_add)(panel, 0, "DocuSign", u"DocuSign", 1);
        QvRibbonButton* b = host_fn(ops::ribbon_element_button)(e);
        const char* names[] = {"Login", "SignDoc", "SendDoc"};
        const int kinds[] = {2, 0, 1};
        for (int i = 0; i < 3; ++i) {
            QvRibbonElement* item =
                host_fn(ops::ribbon_button_add_item)(b, 0, names[i], u"item", -1, 1, 0, 0);
            // These records stay out of records(): the host frees them through release_record, and
            // listing them as well would delete them twice.
            host_fn(ops::ribbon_element_set_record)(item, new Record{kinds[i], nullptr},
                                                    &release_record);
            host_fn(ops::ribbon_element_execute)(item, &execute);
        }
        // Only the drop-down gets an enable callback; its sub-items have none of their own and are
        // expected to follow it.
        host_fn(ops::ribbon_element_enable)(e, &enable);
        return 1;
    }
    QvMenu* menu = host_fn(ops::menu_create)();
    const char* names[] = {"SignADocument", "SendDocumentForSignature", "SignInToDocusign"};
    const char16_t* titles[] = {u"Sign with DocuSign", u"Send via DocuSign", u"Login to DocuSign"};
    // Inserting at 1, then 2, then 0 puts the last item created in front: sign in, sign, send.
    const int positions[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        QvMenuItem* item = host_fn(ops::menu_item_create)(names[i], titles[i], 0, 0, 0);
        auto* rec = new Record{i == 2 ? 2 : i, nullptr};
        records().push_back(rec);
        host_fn(ops::menu_item_set_record)(item, rec);
        host_fn(ops::menu_item_execute)(item, &execute);
        host_fn(ops::menu_insert)(menu, item, positions[i]);
    }
    QvToolbar* bar = host_fn(ops::toolbar_create)("docuSign", u"DocuSign");
    QvToolbarButton* button = host_fn(ops::toolbar_button_create)("docuSignButton", 0);
    // The button's record carries the menu, which is how press finds what to pop up.
    auto* rec = new Record{-1, menu};
    records().push_back(rec);
    host_fn(ops::toolbar_button_set_record)(button, rec);
    host_fn(ops::toolbar_button_title)(button, u"DocuSign");
    host_fn(ops::toolbar_add)(bar, button);
    host_fn(ops::toolbar_show)(bar);
    host_fn(ops::toolbar_button_press)(button, &press);
    host_fn(ops::toolbar_button_enable)(button, &enable);
    return 1;
}

// Clearing the list after the deletes keeps a later load in the same process from freeing the old
// pointers again.
int fake_unload() {
    fake().calls.push_back("unload");
    for (auto* r : records())
        delete r;
    records().clear();
    return 1;
}
int returns_one() {
    return 1;
}

// A result other than 1 is returned before anything is registered; otherwise the name, the
// callbacks and, if configured, init are set.
int fake_registration(std::uint32_t version, QvRegistrationRecord* record) {
    fake().registration_version_seen = version;
    if (fake().registration_result != 1)
        return fake().registration_result;
    record->register_name(record, "QuarvelInnerPluginDocuSign");
    record->register_first(record, &returns_one);
    record->register_second(record, &returns_one);
    if (fake().register_init)
        record->register_init(record, &fake_init);
    record->register_unload(record, &fake_unload);
    return 1;
}

// Everything is filled in before handshake_result is returned, so in that refusal case the result
// alone is wrong.
int fake_handshake(std::uint32_t version, QvHandshakeRecord* record) {
    fake().handshake_version_seen = version;
    if (version != QV_PLUGIN_VERSION)
        return 0;
    fake().manager = record->get_manager();
    record->get_plugin_id(record);
    record->set_registration(record, &fake_registration);
    record->set_sdk_version(record, fake().sdk_version);
    return fake().handshake_result;
}

// Both outputs are written even when main_result is 0, so the host has to go by the result.
int fake_plugin_main(std::uint32_t* version, QvHandshakeCallback* handshake) {
    *version = fake().main_version;
    *handshake = &fake_handshake;
    return fake().main_result;
}

class PluginLoaderTest : public ::testing::Test {
  protected:
    // Starts each test from the accepted defaults; a test's own changes follow in its body, before
    // it attaches the plug-in.
    void SetUp() override { fake() = FakeConfig{}; }
};

TEST_F(PluginLoaderTest, HandshakeRegistersAndInitialises) {
    qvhost::HeadlessHost host;
    std::string error;
    ASSERT_TRUE(host.attach_plugin_main(&fake_plugin_main, &error)) << error;
    EXPECT_EQ(fake().handshake_version_seen, QV_PLUGIN_VERSION);
    EXPECT_EQ(fake().registration_version_seen, QV_PLUGIN_VERSION);
    EXPECT_EQ(host.runtime().plugin_info().name, "QuarvelInnerPluginDocuSign");
    EXPECT_EQ(fake().calls, std::vector<std::string>{"init"});
    host.unload_plugin();
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"init", "unload"}));
    EXPECT_FALSE(host.runtime().plugin_loaded());
}

// A plain function pointer is enough for configure, as lambdas without captures convert to it.
struct RefusalCase {
    const char* what;
    void (*configure)(FakeConfig&);
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

// Adds the parameter interface to the existing fixture, so the refusal tests inherit its reset.
class PluginRefusalTest : public PluginLoaderTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

// An empty call list also rules out unload: a plug-in whose init never ran must not be told to
// unload.
TEST_P(PluginRefusalTest, IsRefusedWithoutInit) {
    GetParam().configure(fake());
    qvhost::HeadlessHost host;
    std::string error;
    EXPECT_FALSE(host.attach_plugin_main(&fake_plugin_main, &error)) << GetParam().what;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fake().calls.empty()) << "init must not run for a refused plug-in";
    EXPECT_FALSE(host.runtime().plugin_loaded());
}

INSTANTIATE_TEST_SUITE_P(
    WrongAnswers, PluginRefusalTest,
    ::testing::Values(
        RefusalCase{"interface version", [](FakeConfig& c) { c.main_version = 0x20000; }},
        RefusalCase{"PlugInMain result", [](FakeConfig& c) { c.main_result = 0; }},
        RefusalCase{"SDK version", [](FakeConfig& c) { c.sdk_version = 0x02010003; }},
        RefusalCase{"handshake result", [](FakeConfig& c) { c.handshake_result = 0; }},
        RefusalCase{"registration result", [](FakeConfig& c) { c.registration_result = 0; }},
        RefusalCase{"no init callback", [](FakeConfig& c) { c.register_init = false; }}),
    [](const auto& info) {
        // GoogleTest allows no spaces in parameter names, so "SDK version" becomes "SDK_version".
        // The cast matters because isalnum is undefined for negative char values.
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// Goes through load_plugin with a path, where the other tests pass the entry function directly.
TEST_F(PluginLoaderTest, ModuleWithoutEntryIsRefused) {
    qvhost::HeadlessHost host;
    std::string error;
    EXPECT_FALSE(host.load_plugin("/nonexistent/libnothing.so", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PluginLoaderTest, ToolbarButtonPopsUpMenuAndRunsChosenItem) {
    qvhost::HeadlessHost host;
    ASSERT_TRUE(host.attach_plugin_main(&fake_plugin_main));
    auto elements = host.runtime().elements_json();
    ASSERT_EQ(elements["toolbars"].size(), 1u);
    EXPECT_EQ(elements["toolbars"][0]["buttons"][0]["name"], "docuSignButton");

    // An item can be chosen by its title, as here, or by its internal name, as on the next call.
    EXPECT_TRUE(host.choose_menu_item("Sign with DocuSign"));
    EXPECT_TRUE(host.choose_menu_item("SignInToDocusign"));
    EXPECT_TRUE(host.choose_menu_item("no such item")); // menu dismissed: nothing runs
    EXPECT_EQ(fake().executed_kinds, (std::vector<int>{0, 2}));
    auto shown = host.events_named("menu_shown");
    // The dismissed menu counts too: three choices, three popups, but only two kinds executed.
    ASSERT_EQ(shown.size(), 3u);
    // Inserted at positions 1, 2, 0: the login item comes first.
    EXPECT_EQ(shown[0]["items"][0]["name"], "SignInToDocusign");
    EXPECT_EQ(shown[0]["items"][1]["name"], "SignADocument");
}

TEST_F(PluginLoaderTest, DisabledToolbarButtonCannotBePressed) {
    qvhost::HeadlessHost host;
    ASSERT_TRUE(host.attach_plugin_main(&fake_plugin_main));
    // Changed after loading, which shows that the host asks for the enable state at the press and
    // does not keep an earlier answer.
    fake().enable_state = 0;
    EXPECT_FALSE(host.choose_menu_item("SignADocument"));
    EXPECT_TRUE(fake().executed_kinds.empty());
}

TEST_F(PluginLoaderTest, RibbonItemsRunAndTheirRecordsAreReleasedOnUnload) {
    fake().build_ribbon = true;
    qvhost::HeadlessOptions o;
    // Has to agree with build_ribbon above, so that the host offers the ribbon the fake plug-in
    // builds on.
    o.ui_form = qvhost::UiForm::ribbon;
    qvhost::HeadlessHost host(o);
    ASSERT_TRUE(host.attach_plugin_main(&fake_plugin_main));
    EXPECT_TRUE(host.press_ribbon_item("SignDoc"));
    EXPECT_TRUE(host.press_ribbon_item("SendDoc"));
    EXPECT_FALSE(host.press_ribbon_item("Nothing"));
    EXPECT_EQ(fake().executed_kinds, (std::vector<int>{0, 1}));
    // Sub-items follow their drop-down's enable state.
    fake().enable_state = 0;
    EXPECT_FALSE(host.press_ribbon_item("Login"));
    host.unload_plugin();
    // One release for each of the three sub-items; the drop-down itself was given no record.
    EXPECT_EQ(std::count(fake().calls.begin(), fake().calls.end(), "release"), 3);
    EXPECT_EQ(host.runtime().find_ribbon_element("DocuSign"), nullptr);
}

} // namespace
