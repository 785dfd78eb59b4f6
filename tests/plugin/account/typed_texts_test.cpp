// What the plug-in's dialogs keep of a typed password is wiped when the dialog
// goes: each dialog lives in storage the test owns, so after its destructor the
// test reads what is left there (a short text lives inside the object itself).
#include "account/docusign_login.h"
#include "account/docusign_sign_up.h"
#include "plugin_fixture.h"
#include "resources/dialog_templates.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>

namespace {

using qvtest::PluginHost;

struct TypedCase {
    const char* name;
    bool sign_up_dialog; ///< else the login dialog
    int control_id;
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

// True when the bytes of `text` (UTF-16) are found in `bytes`.
bool holds(const unsigned char* bytes, std::size_t size, const std::u16string& text) {
    const auto* needle = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size() * sizeof(char16_t);
    return std::search(bytes, bytes + size, needle, needle + length) != bytes + size;
}

template <typename DialogClass> bool left_behind(int control_id, const std::u16string& typed) {
    alignas(DialogClass) unsigned char storage[sizeof(DialogClass)];
    auto* dialog = new (storage) DialogClass;
    EXPECT_TRUE(dialog->create_modeless());
    dialog->set_control_text(control_id, typed);
    dialog->update_data(true); // the member takes what was typed
    dialog->destroy_window();
    const bool kept_while_alive = holds(storage, sizeof storage, typed);
    dialog->~DialogClass();
    EXPECT_TRUE(kept_while_alive) << "the member held the text inside the dialog";
    return holds(storage, sizeof storage, typed);
}

class TypedTexts : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedTexts, AreWipedWhenTheDialogGoes) {
    PluginHost p;
    const std::u16string typed = u"pw4u"; // short: kept inside the member itself
    const bool left = GetParam().sign_up_dialog
                          ? left_behind<account::CDocuSignSignUp>(GetParam().control_id, typed)
                          : left_behind<account::CDocuSignLogin>(GetParam().control_id, typed);
    EXPECT_FALSE(left);
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, TypedTexts,
    ::testing::Values(TypedCase{"LoginPassword", false, resources::ctl_login_password},
                      TypedCase{"SignUpLoginPassword", true, resources::ctl_signup_login_password},
                      TypedCase{"SignUpNewPassword", true, resources::ctl_signup_password},
                      TypedCase{"SignUpConfirmation", true, resources::ctl_signup_confirm}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
