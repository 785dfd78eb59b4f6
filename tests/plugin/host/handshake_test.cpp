// The handshake and registration, against a host that only records what the
// plug-in does with the records it is handed.
#include "host/lifecycle.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Recorder {
    std::vector<std::string> calls;
    QvRegistrationCallback registration = nullptr;
    std::string name;
    QvPlainCallback first = nullptr, second = nullptr, init = nullptr, unload = nullptr;
};

Recorder& recorder() {
    static Recorder r;
    return r;
}

void* entry_getter(int category, int selector, void*) {
    recorder().calls.push_back("entry " + std::to_string(category) + "/" +
                               std::to_string(selector));
    return nullptr;
}

QvHostManager& manager() {
    static QvHostManager m{sizeof(QvHostManager), &entry_getter};
    return m;
}

int g_plugin_id_token;

QvHandshakeRecord make_handshake_record() {
    QvHandshakeRecord r{};
    r.size = sizeof r;
    r.get_manager = [] {
        recorder().calls.push_back("get_manager");
        return &manager();
    };
    r.get_plugin_id = [](QvHandshakeRecord*) -> void* {
        recorder().calls.push_back("get_plugin_id");
        return &g_plugin_id_token;
    };
    r.set_registration = [](QvHandshakeRecord*, QvRegistrationCallback cb) {
        recorder().calls.push_back("set_registration");
        recorder().registration = cb;
    };
    r.set_sdk_version = [](QvHandshakeRecord*, uint32_t v) {
        recorder().calls.push_back("set_sdk_version " + std::to_string(v));
    };
    return r;
}

QvRegistrationRecord make_registration_record() {
    QvRegistrationRecord r{};
    r.size = sizeof r;
    r.register_name = [](QvRegistrationRecord*, const char* name) {
        recorder().calls.push_back("name");
        recorder().name = name;
    };
    r.register_first = [](QvRegistrationRecord*, QvPlainCallback cb) {
        recorder().calls.push_back("first");
        recorder().first = cb;
    };
    r.register_second = [](QvRegistrationRecord*, QvPlainCallback cb) {
        recorder().calls.push_back("second");
        recorder().second = cb;
    };
    r.register_init = [](QvRegistrationRecord*, QvPlainCallback cb) {
        recorder().calls.push_back("init");
        recorder().init = cb;
    };
    r.register_unload = [](QvRegistrationRecord*, QvPlainCallback cb) {
        recorder().calls.push_back("unload");
        recorder().unload = cb;
    };
    return r;
}

class Handshake : public ::testing::Test {
  protected:
    void SetUp() override { recorder() = Recorder{}; }
};

TEST_F(Handshake, PlugInMainHandsOverVersionAndHandshake) {
    uint32_t version = 0;
    QvHandshakeCallback handshake = nullptr;
    EXPECT_EQ(PlugInMain(&version, &handshake), 1);
    EXPECT_EQ(version, 0x10000u);
    ASSERT_NE(handshake, nullptr);
}

TEST_F(Handshake, TakesManagerAndIdThenHandsOverRegistrationAndSdkVersion) {
    uint32_t version = 0;
    QvHandshakeCallback handshake = nullptr;
    PlugInMain(&version, &handshake);
    QvHandshakeRecord record = make_handshake_record();
    EXPECT_EQ(handshake(0x10000, &record), 1);
    const std::vector<std::string> expected = {"get_manager", "get_plugin_id", "set_registration",
                                               "set_sdk_version " + std::to_string(0x02010004)};
    EXPECT_EQ(recorder().calls, expected);
    EXPECT_NE(recorder().registration, nullptr);
}

TEST_F(Handshake, RegistersNameTwoPlainCallbacksInitAndUnloadInOrder) {
    uint32_t version = 0;
    QvHandshakeCallback handshake = nullptr;
    PlugInMain(&version, &handshake);
    QvHandshakeRecord hs = make_handshake_record();
    ASSERT_EQ(handshake(0x10000, &hs), 1);
    recorder().calls.clear();
    QvRegistrationRecord reg = make_registration_record();
    EXPECT_EQ(recorder().registration(0x10000, &reg), 1);
    EXPECT_EQ(recorder().calls,
              (std::vector<std::string>{"name", "first", "second", "init", "unload"}));
    EXPECT_EQ(recorder().name, "QuarvelInnerPluginDocuSign");
    ASSERT_NE(recorder().first, nullptr);
    ASSERT_NE(recorder().second, nullptr);
    EXPECT_EQ(recorder().first(), 1);
    EXPECT_EQ(recorder().second(), 1);
    EXPECT_NE(recorder().init, nullptr);
    EXPECT_NE(recorder().unload, nullptr);
}

class WrongVersion : public ::testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override { recorder() = Recorder{}; }
};

TEST_P(WrongVersion, HandshakeAndRegistrationRefuseAndTouchNothing) {
    QvHandshakeRecord hs = make_handshake_record();
    EXPECT_EQ(host::handshake_callback(GetParam(), &hs), 0);
    QvRegistrationRecord reg = make_registration_record();
    EXPECT_EQ(host::registration_callback(GetParam(), &reg), 0);
    EXPECT_TRUE(recorder().calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, WrongVersion,
                         ::testing::Values(0u, 0xFFFFu, 0x10001u, 0x20000u, 0x02010004u));

TEST_F(Handshake, InitAndUnloadSurviveAHostWithoutOperations) {
    uint32_t version = 0;
    QvHandshakeCallback handshake = nullptr;
    PlugInMain(&version, &handshake);
    QvHandshakeRecord hs = make_handshake_record();
    ASSERT_EQ(handshake(0x10000, &hs), 1);
    // Every operation is looked up afresh and found missing: init and unload
    // still answer 1 and nothing is left behind.
    EXPECT_EQ(host::init_callback(), 1);
    EXPECT_EQ(host::unload_callback(), 1);
    const auto& calls = recorder().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "entry 21/0"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "entry 20/59"), calls.end());
}

} // namespace
