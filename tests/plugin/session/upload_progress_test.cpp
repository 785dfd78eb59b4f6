// The upload's progress as the page gets it: reports thinned out to at most
// four a second (the first one and the first at 100 % at once), the time left from the
// rate so far, the texts in both languages, and a script whose texts cannot
// break out of their strings.
#include "platform/utf8.h"
#include "plugin_fixture.h"
#include "session/upload_progress.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using session::UploadProgress;
using session::UploadTick;

struct Report {
    int at_ms;
    std::uint64_t sent;
};

struct ThinningCase {
    const char* name;
    std::vector<Report> reports;
    std::vector<std::uint64_t> shown; ///< the `sent` of each report that got through
};

void PrintTo(const ThinningCase& c, std::ostream* os) {
    *os << c.name;
}

class Thinning : public testing::TestWithParam<ThinningCase> {};

TEST_P(Thinning, AtMostOneReportPerQuarterSecondAndTheEndAtOnce) {
    std::vector<UploadTick> ticks;
    UploadProgress progress([&](const UploadTick& t) { ticks.push_back(t); });
    const auto start = UploadProgress::Clock::now();
    for (const Report& r : GetParam().reports)
        progress.uploaded_at(r.sent, 1000, start + std::chrono::milliseconds(r.at_ms));
    std::vector<std::uint64_t> shown;
    for (const UploadTick& t : ticks)
        shown.push_back(t.sent);
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Upload, Thinning,
    testing::Values(
        ThinningCase{
            "Busy", {{0, 1}, {10, 2}, {100, 3}, {249, 4}, {250, 5}, {260, 6}, {600, 7}}, {1, 5, 7}},
        ThinningCase{"TheEndAtOnceThenAtTheSamePace",
                     {{0, 10}, {50, 1000}, {60, 1000}, {200, 1000}, {310, 1000}},
                     {10, 1000, 1000}},
        ThinningCase{"Idle", {{0, 0}, {1000, 0}, {2000, 500}}, {0, 0, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UploadProgress, TimeLeftFollowsTheRateSoFarAndIsUnknownAtFirst) {
    std::vector<UploadTick> ticks;
    UploadProgress progress([&](const UploadTick& t) { ticks.push_back(t); });
    const auto start = UploadProgress::Clock::now();
    progress.uploaded_at(0, 4000, start);
    progress.uploaded_at(1000, 4000, start + 2s); // 500 bytes a second: 6 s for the rest
    progress.uploaded_at(4000, 4000, start + 8s);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_FALSE(ticks[0].seconds_left);
    EXPECT_EQ(ticks[1].seconds_left, 6);
    EXPECT_EQ(ticks[1].percent(), 25);
    EXPECT_EQ(ticks[2].seconds_left, 0);
    EXPECT_EQ(ticks[2].percent(), 100);
}

TEST(UploadProgress, TextsInBothLanguages) {
    qvtest::PluginHost plugin;
    const UploadTick tick{(std::uint64_t(12) << 20) + (std::uint64_t(3) << 20) / 10,
                          std::uint64_t(40) << 20, 150};
    const struct {
        int language;
        const char* sent;
        const char* left;
        const char* cancel;
    } cases[] = {
        {qvhost::language_english, "12.3 of 40 MB sent", "About 3 min left", "Cancel"},
        {qvhost::language_german, "12,3 von 40 MB gesendet", "Noch etwa 3 min", "Abbrechen"},
    };
    for (const auto& c : cases) {
        plugin.host().set_language(c.language);
        const session::UploadTexts texts = session::upload_texts(tick);
        EXPECT_EQ(platform::to_utf8(texts.sent), c.sent);
        EXPECT_EQ(platform::to_utf8(texts.left), c.left);
        EXPECT_EQ(platform::to_utf8(texts.cancel), c.cancel);
        EXPECT_FALSE(texts.heading.empty());
    }
    plugin.host().set_language(qvhost::language_english);
    EXPECT_EQ(platform::to_utf8(session::upload_texts({1, 2, 45}).left), "About 45 s left");
    EXPECT_TRUE(session::upload_texts({1, 2, std::nullopt}).left.empty());
}

TEST(UploadProgress, TheScriptCarriesItsTextsAsJsonStrings) {
    const std::string script = session::upload_progress_script(
        {50, 100, 1}, {u"a\"); alert(1); (\"", u"</script>", u"\\", u"x"});
    EXPECT_NE(script.find(R"("heading":"a\"); alert(1); (\"")"), std::string::npos) << script;
    EXPECT_NE(script.find(R"("left":"\\")"), std::string::npos) << script;
    EXPECT_NE(script.find(R"("percent":50)"), std::string::npos) << script;
    EXPECT_TRUE(script.starts_with("window.qvUpload ? window.qvUpload.show({")) << script;
}

} // namespace
