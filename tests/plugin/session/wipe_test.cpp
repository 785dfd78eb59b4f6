// The one wipe for copies of secrets: every byte the buffer holds becomes zero,
// also what an earlier, longer text left beyond the end, and the text is empty.
#include "session/session_state.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace {

struct WipeCase {
    const char* name;
    std::u16string text;
    std::size_t keep; ///< the text is cut to this length before the wipe
};

TEST(WipeText, ZeroesTheWholeBufferAndEmptiesTheText) {
    const WipeCase cases[] = {
        {"short, inside the object", u"pw4u", 4},
        {"long, on the heap", u"a-long-password-on-the-heap", 27},
        {"cut after being long", u"a-long-password-on-the-heap", 3},
    };
    for (const WipeCase& c : cases) {
        std::u16string text = c.text;
        text.resize(c.keep);
        const char16_t* buffer = text.data();
        const std::size_t capacity = text.capacity();
        session::wipe_text(text);
        EXPECT_TRUE(text.empty()) << c.name;
        ASSERT_EQ(text.data(), buffer) << c.name << ": the same buffer, not a new one";
        ASSERT_EQ(text.capacity(), capacity) << c.name;
        for (std::size_t i = 0; i < c.text.size(); ++i)
            EXPECT_EQ(buffer[i], u'\0') << c.name << ", unit " << i;
    }
}

TEST(WipeText, ZeroesAFixedBuffer) {
    std::array<char, 8> message{'r', 'e', 'f', 'u', 's', 'e', 'd', '!'};
    session::wipe_text(std::span<char>(message));
    EXPECT_EQ(message, (std::array<char, 8>{}));
}

TEST(WipeText, ASecretIsMadeWithTheWipingRelease) {
    const session::SharedSecret secret = session::make_shared_secret("secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(*secret, "secret");
    EXPECT_NE(std::get_deleter<session::WipeOnRelease>(secret), nullptr);
}

} // namespace
