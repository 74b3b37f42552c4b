// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/menu/status_bar_icon.h"
#include "core/shell/service.h"
#include "tests/menu/fake_graphics.h"

namespace kestrum {
namespace {

// The picture itself is checked with the real drawing (tests/imaging); here, what is
// asked for and where it goes.
TEST(StatusBarIcon, IsASquareWithTheBadgeOfTheStateInItsCorner) {
    // `symbol` says whether the graphics can supply the badge picture. The last case takes it away
    // and expects the same theme name and the same request.
    struct Case {
        StatusIconState state;
        bool symbol;
        const char* badge;
        const char* themeName;
    };
    const Case cases[] = {
        {StatusIconState::normal, true, kAntennaBadgeName, "status"},
        {StatusIconState::paused, true, kPausedBadgeName, "status-paused"},
        {StatusIconState::failed, true, kFailedBadgeName, "status-failed"},
        {StatusIconState::reconnecting, true, kReconnectingBadgeName, "status-reconnecting"},
        {StatusIconState::normal, false, kAntennaBadgeName, "status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.themeName + std::string(c.symbol ? "" : " without symbol"));
        // A new recorder for each case starts with empty lists. The last case repeats the first
        // one's flag and state, and must still be drawn again on its own graphics.
        auto graphics = std::make_shared<testing::RecordingGraphics>();
        graphics->hasSymbol = c.symbol;
        ScopedService<Graphics> graphicsService(graphics);

        Image image = drawStatusBarIcon("🇨🇿", c.state);
        EXPECT_EQ(image.size, (Size{kStatusIconSide, kStatusIconSide}));
        EXPECT_FALSE(image.isTemplate);
        EXPECT_EQ(image.themeName, c.themeName);
        EXPECT_EQ(graphics->symbolsAsked, (std::vector<std::string>{c.badge}));
        ASSERT_FALSE(graphics->calls.empty());
        // The flag comes first, so the badge drawn after it lies on top.
        EXPECT_EQ(graphics->calls[0].what, "text");
        EXPECT_EQ(graphics->calls[0].text, "🇨🇿");
        if (c.symbol) {
            EXPECT_EQ(graphics->calls.back().what, "image");
            EXPECT_EQ(graphics->calls.back().rect, kStatusBadgeRect);
        } else {
            // Without the symbol, the final drawing step is text instead of an image.
            EXPECT_EQ(graphics->calls.back().what, "text");
        }
    }
}

TEST(StatusBarIcon, IsDrawnOncePerFlagAndState) {
    auto graphics = std::make_shared<testing::RecordingGraphics>();
    ScopedService<Graphics> graphicsService(graphics);
    drawStatusBarIcon("🇨🇿", StatusIconState::paused);
    // One icon may take several images, so the count after the first drawing serves as the unit. A
    // repeat adds nothing.
    std::size_t drawings = graphics->imageSizes.size();
    drawStatusBarIcon("🇨🇿", StatusIconState::paused);
    EXPECT_EQ(graphics->imageSizes.size(), drawings);
    drawStatusBarIcon("🇨🇿", StatusIconState::normal);
    drawStatusBarIcon("📻", StatusIconState::paused);
    // Three different pairs were drawn: the flag paused, the flag normal and the radio paused.
    // Changing either the text or the state needs a new drawing.
    EXPECT_EQ(graphics->imageSizes.size(), 3 * drawings);
}

}  // namespace
}  // namespace kestrum
