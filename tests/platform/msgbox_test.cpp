// Message boxes reach the recorder with the default title.
#include <gtest/gtest.h>

#include "platform/msgbox.h"

// With no title given, the recorder sees "Error". The empty recorder is set back afterwards so no
// later box writes into these locals once they are gone.
TEST(MessageBox, RecorderGetsDefaultTitle) {
    std::string title, text;
    platform::set_message_recorder([&](const std::string& t, const std::string& x, platform::MsgIcon) {
        title = t;
        text = x;
    });
    platform::message_box("No Gerber files to translate.");
    platform::set_message_recorder({});
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "No Gerber files to translate.");
}
