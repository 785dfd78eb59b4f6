#include "hostapi/mnemonic.h"

#include <gtest/gtest.h>

namespace {

// A caption's marks as GTK draws them, as the caption reads, and the key they name.
TEST(Mnemonic, CaptionsAreDrawnReadAndKeyedAsTheirMarksSay) {
    struct Case {
        const char* caption;
        const char* gtk;
        const char* reads;
        char32_t key;
    };
    const Case cases[] = {
        {"DocuSi&gn", "DocuSi_gn", "DocuSign", U'g'},
        {"&Open", "_Open", "Open", U'O'},
        {"Save && Close", "Save & Close", "Save & Close", 0},
        {"Save && &Close", "Save & _Close", "Save & Close", U'C'},
        {"my_name", "my__name", "my_name", 0},
        {"trailing &", "trailing ", "trailing ", 0},
        {"&&&&", "&&", "&&", 0},
        {"&Über", "_Über", "Über", U'Ü'},
        {"", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(hostapi::gtk_mnemonic_label(c.caption), c.gtk);
        EXPECT_EQ(hostapi::without_mnemonic(c.caption), c.reads);
        EXPECT_EQ(hostapi::mnemonic_character(c.caption), c.key);
    }
}

} // namespace
