#include <gtest/gtest.h>

#include "core/menu/status_bar_icon.h"
#include "core/shell/service.h"
#include "tests/menu/fake_graphics.h"

namespace kestrum {
namespace {

TEST(StatusBarIcon, FlagAndAntennaAreCentredInTheImage) {
    struct Case {
        const char* name;
        Size text;
        bool symbol;
        Size image;
        double flagY;
        double symbolY;
    };
    const Case cases[] = {
        {"flag taller than the symbol", {22, 17}, true, {36, 17}, 0, 2.5},
        {"flag shorter than the symbol", {20, 8}, true, {34, 12}, 2, 0},
        {"no symbol keeps the blank strip", {22, 17}, false, {36, 17}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto graphics = std::make_shared<testing::RecordingGraphics>();
        graphics->textSize = c.text;
        graphics->hasSymbol = c.symbol;
        Service<Graphics>::install(graphics);

        Image image = drawStatusBarIcon("🇨🇿");
        EXPECT_EQ(image.size, c.image);
        EXPECT_FALSE(image.isTemplate);
        ASSERT_EQ(graphics->calls.size(), c.symbol ? 2u : 1u);
        EXPECT_EQ(graphics->calls[0].what, "text");
        EXPECT_EQ(graphics->calls[0].text, "🇨🇿");
        EXPECT_EQ(graphics->calls[0].fontSize, 14);
        EXPECT_EQ(graphics->calls[0].rect.x, 0);
        EXPECT_EQ(graphics->calls[0].rect.y, c.flagY);
        if (c.symbol) {
            EXPECT_EQ(graphics->calls[1].rect, (Rect{c.text.width + 2, c.symbolY, 12, 12}));
        }
    }
    Service<Graphics>::install(nullptr);
}

}  // namespace
}  // namespace kestrum
