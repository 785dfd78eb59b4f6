// The themed group box on the headless back-end: what it takes over, the weight
// it finds there, and its bold caption reaching the dialog's control and the
// dialog's observers at once.
#include "controls/x_group_box.h"
#include "platform/bridge.h"
#include "platform/dialog.h"
#include "tests/plugin/platform/ui_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace {

struct AttachCase {
    const char* name;
    int control_id;
    bool attaches;
};

void PrintTo(const AttachCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupBoxAttach : public ::testing::TestWithParam<AttachCase> {};

TEST_P(GroupBoxAttach, TakesOverOnlyAGroupFrame) {
    platform::Dialog d(ui_test::halves_template());
    ASSERT_TRUE(d.create_modeless());
    controls::CXGroupBox box;
    EXPECT_EQ(box.attach(d, GetParam().control_id), GetParam().attaches);
    EXPECT_EQ(box.is_attached(), GetParam().attaches);
    d.destroy_window();
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupBoxAttach,
                         ::testing::Values(AttachCase{"LoginFrame", 6030, true},
                                           AttachCase{"SignUpFrame", 6031, true},
                                           AttachCase{"AnEdit", 6010, false},
                                           AttachCase{"NoSuchControl", 4711, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dialog whose data exchange attaches both frames, as the sign-up dialog does.
struct FramedDialog : platform::Dialog {
    controls::CXGroupBox left, right;
    FramedDialog() : Dialog(ui_test::halves_template()) {}
    void do_data_exchange(platform::DataExchange& dx) override {
        controls::ddx_control(dx, 6030, left);
        controls::ddx_control(dx, 6031, right);
    }
};

// What the dialog's observers (the host's automation, the window's peer) are
// told, in order: control id and its bold flag for every control change.
class ControlChanges {
  public:
    ControlChanges() {
        platform::set_event_sink([this](const std::string& event) {
            const auto e = nlohmann::json::parse(event);
            if (e.value("event", "") == "control_changed")
                m_seen.emplace_back(e["control"]["id"].get<int>(),
                                    e["control"]["bold"].get<bool>());
        });
    }
    ~ControlChanges() { platform::set_event_sink(nullptr); }
    std::vector<std::pair<int, bool>> take() { return std::exchange(m_seen, {}); }

  private:
    std::vector<std::pair<int, bool>> m_seen;
};

TEST(GroupBox, BoldCaptionReachesTheControlAtOnceAndOnlyThatOne) {
    ControlChanges changes;
    FramedDialog d;
    ASSERT_TRUE(d.create_modeless(0, true));
    ASSERT_TRUE(d.left.is_attached() && d.right.is_attached()) << "attached by data exchange";
    EXPECT_EQ(d.left.font_weight(), controls::CXGroupBox::weight_normal);
    changes.take();

    d.left.set_bold();
    // Told now, before any posted message is delivered: the peer redraws at once.
    EXPECT_EQ(changes.take(), (std::vector<std::pair<int, bool>>{{6030, true}}));
    EXPECT_TRUE(d.find_control(6030)->bold);
    EXPECT_FALSE(d.find_control(6031)->bold);
    EXPECT_EQ(d.left.font_weight(), controls::CXGroupBox::weight_bold);
    d.left.set_bold();
    EXPECT_TRUE(changes.take().empty()) << "nothing changed, nothing to redraw";
    d.left.set_bold(false);
    EXPECT_EQ(changes.take(), (std::vector<std::pair<int, bool>>{{6030, false}}));
    EXPECT_FALSE(d.find_control(6030)->bold);
    // Saving the members leaves the attachment alone.
    d.update_data(true);
    EXPECT_EQ(d.right.control_id(), 6031);
    EXPECT_TRUE(changes.take().empty());
    d.destroy_window();
}

TEST(GroupBox, TakesOverTheFramesCaptionWeightAsItFindsIt) {
    platform::Dialog d(ui_test::halves_template());
    ASSERT_TRUE(d.create_modeless());
    d.set_control_bold(6031, true);
    controls::CXGroupBox bold_frame, plain_frame;
    ASSERT_TRUE(bold_frame.attach(d, 6031));
    ASSERT_TRUE(plain_frame.attach(d, 6030));
    EXPECT_EQ(bold_frame.font_weight(), controls::CXGroupBox::weight_bold);
    EXPECT_EQ(plain_frame.font_weight(), controls::CXGroupBox::weight_normal);
    // Unattached, the weight is the box's own and no dialog is touched.
    controls::CXGroupBox loose;
    loose.set_bold();
    EXPECT_EQ(loose.font_weight(), controls::CXGroupBox::weight_bold);
    EXPECT_FALSE(d.find_control(6030)->bold);
    d.destroy_window();
}

} // namespace
