// The shipped module, loaded the way the host loads it: dlopen, PlugInMain,
// handshake, registration, init; then unload.
#include "runtime/headless_host.h"
#include "runtime/objects.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(Module, ExportsOnlyItsEntryPointsAndRegistersUnderItsName) {
    void* module = dlopen(QV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_NE(dlsym(module, "PlugInMain"), nullptr);
    // Internals stay hidden.
    EXPECT_EQ(dlsym(module, "_ZN4host11run_commandEPNS_13CommandRecordE"), nullptr);
    dlclose(module);
}

TEST(Module, LoadsBuildsItsToolbarAndUnloadsCleanly) {
    qvhost::HeadlessHost host;
    std::string error;
    ASSERT_TRUE(host.load_plugin(QV_MODULE_PATH, &error)) << error;
    EXPECT_EQ(host.runtime().plugin_info().name, "QuarvelInnerPluginDocuSign");
    EXPECT_EQ(host.runtime().plugin_info().sdk_version, 0x02010004u);
    QvToolbarButton* button = host.runtime().find_toolbar_button("docuSignButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->title, u"DocuSign");
    EXPECT_TRUE(host.runtime().has_bridge());
    host.unload_plugin();
    EXPECT_FALSE(host.runtime().has_bridge());
    EXPECT_FALSE(host.runtime().plugin_loaded());
}

} // namespace

namespace {

TEST(Module, LoadsAgainAfterAnUnload) {
    qvhost::HeadlessHost host;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string error;
        ASSERT_TRUE(host.load_plugin(QV_MODULE_PATH, &error)) << error;
        QvToolbarButton* button = host.runtime().find_toolbar_button("docuSignButton");
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->record, nullptr);
        host.unload_plugin();
    }
}

} // namespace
