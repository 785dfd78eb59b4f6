// The themed group box on the headless back-end: what it takes over, and its
// bold caption reaching the dialog's control at once.
#include "controls/x_group_box.h"
#include "platform/dialog.h"
#include "tests/plugin/platform/ui_test_support.h"

#include <gtest/gtest.h>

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

TEST(GroupBox, BoldCaptionReachesTheControlAtOnceAndOnlyThatOne) {
    FramedDialog d;
    ASSERT_TRUE(d.create_modeless());
    ASSERT_TRUE(d.left.is_attached() && d.right.is_attached()) << "attached by data exchange";
    EXPECT_EQ(d.left.font_weight(), controls::CXGroupBox::weight_normal);
    d.left.set_bold();
    EXPECT_TRUE(d.find_control(6030)->bold);
    EXPECT_FALSE(d.find_control(6031)->bold);
    EXPECT_EQ(d.left.font_weight(), controls::CXGroupBox::weight_bold);
    d.left.set_bold(false);
    EXPECT_FALSE(d.find_control(6030)->bold);
    // Saving the members leaves the attachment alone.
    d.update_data(true);
    EXPECT_EQ(d.right.control_id(), 6031);
    d.destroy_window();
}

} // namespace
