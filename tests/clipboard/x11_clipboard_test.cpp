// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/x11_clipboard.h"
#include "tests/clipboard/selection_reader.h"
#include "tests/support/desktop_env.h"
#include "tests/support/scoped_environment.h"

namespace kestrum::testing {
namespace {

// The tests run X11Clipboard against an Xvfb server, with SelectionReader as the other program
// that pastes or takes the clipboard over. Both live in this process, so a change of ownership is
// waited for with spinUntil. The text mixes characters inside and outside Latin-1, which makes its
// UTF8_STRING and STRING forms differ.
const std::string kText = "Dvo\u0159\u00e1k \u2014 Vltava \u2603";

class X11ClipboardTest : public ::testing::Test {
  protected:
    // The clipboard holds the text, as the server confirms.
    void copy(const std::string& text) {
        clipboard_.copyText(text);
        // A request sent before the server has recorded the owner could find none. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(spinUntil([&] { return clipboard_.ownsClipboard(); }));
    }

    // The order matters: the display must exist before the clipboard and the reader connect, and
    // as the first member it is destroyed last.
    XvfbDisplay display_;
    linux::X11Clipboard clipboard_;
    SelectionReader reader_;
};

TEST_F(X11ClipboardTest, ServesTheTextInEveryFormItOffersAndRefusesTheRest) {
    ASSERT_TRUE(clipboard_.isConnected());
    copy(kText);
    struct Case {
        const char* target;
        bool refused;
        std::string type;
        std::string bytes;
    };
    // In the STRING row "á" becomes the single byte E1, while "ř", the dash and the snowman each
    // become one "?".
    const Case cases[] = {
        {"UTF8_STRING", false, "UTF8_STRING", kText},
        {"TEXT", false, "UTF8_STRING", kText},
        {"STRING", false, "STRING", "Dvo?\xe1k ? Vltava ?"},  // Latin-1
        {"image/png", true, "", ""},
        {"MULTIPLE", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto answer = reader_.request(c.target);
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_EQ(answer->refused, c.refused);
        EXPECT_EQ(answer->type, c.type);
        EXPECT_EQ(answer->bytes, c.bytes);
    }
    auto targets = reader_.request("TARGETS");
    ASSERT_TRUE(targets && !targets->refused);
    EXPECT_EQ(targets->atoms,
              (std::vector<std::string>{"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT"}));

    auto early = reader_.request("UTF8_STRING", 1);
    ASSERT_TRUE(early);
    EXPECT_TRUE(early->refused) << "a request from before the text was copied";
    auto unnamed = reader_.request("UTF8_STRING", 0, false);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->bytes, kText) << "an old client's request, on the target's property";
}

TEST_F(X11ClipboardTest, AnotherOwnerEndsOursUntilTheNextCopy) {
    copy("First");
    reader_.takeClipboard();
    EXPECT_TRUE(spinUntil([&] { return !clipboard_.ownsClipboard(); }));
    copy("Second");
    auto answer = reader_.request("UTF8_STRING");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, "Second");
}

TEST_F(X11ClipboardTest, ARequestorThatVanishesLeavesTheOwnerServing) {
    copy(kText);
    // By the time the owner answers, the requesting window may be gone, and writing to it draws an
    // error from the server. The normal request afterwards shows that the owner survived this for
    // both text and TARGETS.
    SelectionReader::requestAndVanish("UTF8_STRING");
    SelectionReader::requestAndVanish("TARGETS");
    auto answer = reader_.request("UTF8_STRING");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, kText);
    EXPECT_TRUE(clipboard_.ownsClipboard());
}

TEST(X11ClipboardWithoutServer, CopiesNothingQuietly) {
    // Comes before the clipboard so that DISPLAY is already unset when the clipboard is
    // constructed.
    ScopedEnvironment unset{"DISPLAY", std::nullopt};
    linux::X11Clipboard clipboard;
    EXPECT_FALSE(clipboard.isConnected());
    clipboard.copyText("Song");
    EXPECT_FALSE(clipboard.ownsClipboard());
}

}  // namespace
}  // namespace kestrum::testing
