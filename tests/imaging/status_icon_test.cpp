// SPDX-License-Identifier: GPL-3.0-or-later
// The status image drawn for real (pango, the colour emoji font, cairo), read back
// pixel by pixel at 2x: what a panel shrinks to 16-24 px must still show the flag, the
// badge and the state.
#include <gtest/gtest.h>

#include "core/menu/status_bar_icon.h"
#include "core/shell/service.h"
#include "platform/linux/imaging/cairo_graphics.h"
#include "tests/imaging/pixels.h"

namespace kestrum {
namespace {

using testing::alphaOf;
using testing::blueOf;
using testing::greenOf;
using testing::redOf;

class StatusIconDrawing : public ::testing::Test {
  protected:
    void SetUp() override { Service<Graphics>::install(std::make_shared<linux::CairoGraphics>()); }
    void TearDown() override { Service<Graphics>::install(nullptr); }

    static std::uint32_t at(const Bitmap& bitmap, double x, double y) {
        return bitmap.pixel(static_cast<int>(x * bitmap.scale), static_cast<int>(y * bitmap.scale));
    }
};

TEST_F(StatusIconDrawing, FlagFillsTheWidthAndTheBadgeHasALightRim) {
    Image image = drawStatusBarIcon("🇨🇿");
    const Bitmap* bitmap = image.bitmap(2);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, bitmap->height);
    // Inked columns across the flag's row (above the badge).
    int inked = 0;
    int row = static_cast<int>(4 * bitmap->scale);
    for (int x = 0; x < bitmap->width; ++x) inked += alphaOf(bitmap->pixel(x, row)) > 128;
    EXPECT_GT(inked, bitmap->width * 8 / 10);
    // The badge: an opaque dark disc inside a light rim.
    double cx = kStatusBadgeRect.x + kStatusBadgeRect.width / 2;
    double cy = kStatusBadgeRect.y + kStatusBadgeRect.height / 2;
    std::uint32_t rim = at(*bitmap, cx, kStatusBadgeRect.y + 0.7);
    EXPECT_EQ(alphaOf(rim), 255);
    EXPECT_GT(redOf(rim), 200);
    std::uint32_t disc = at(*bitmap, cx - 3, cy + 3);
    EXPECT_EQ(alphaOf(disc), 255);
    EXPECT_LT(redOf(disc), 80);
}

TEST_F(StatusIconDrawing, PausedDimsTheFlagAndChangesTheBadge) {
    Image playingImage = drawStatusBarIcon("🇨🇿");
    const Bitmap* playing = playingImage.bitmap(2);
    Image pausedImage = drawStatusBarIcon("🇨🇿", StatusIconState::paused);
    const Bitmap* paused = pausedImage.bitmap(2);
    ASSERT_TRUE(playing && paused);
    // The white stripe of the flag, top left, away from the badge.
    EXPECT_GT(alphaOf(at(*playing, 6, 3)), 200);
    EXPECT_LT(alphaOf(at(*paused, 6, 3)), 140);
    EXPECT_NE(playing->pixels, paused->pixels);
    // The failure badge is red.
    Image failed = drawStatusBarIcon("🇨🇿", StatusIconState::failed);
    std::uint32_t disc = at(*failed.bitmap(2), kStatusBadgeRect.x + 2.5,
                            kStatusBadgeRect.y + kStatusBadgeRect.height / 2);
    EXPECT_GT(redOf(disc), 150);
    EXPECT_LT(blueOf(disc), 90);
    // Reconnecting dims the flag too (nothing is heard) under an amber badge.
    Image reconnecting = drawStatusBarIcon("🇨🇿", StatusIconState::reconnecting);
    EXPECT_LT(alphaOf(at(*reconnecting.bitmap(2), 6, 3)), 140);
    // Inside the arrow's circle, the disc.
    std::uint32_t amber =
        at(*reconnecting.bitmap(2), kStatusBadgeRect.x + kStatusBadgeRect.width / 2,
           kStatusBadgeRect.y + kStatusBadgeRect.height / 2);
    EXPECT_GT(redOf(amber), 150);
    EXPECT_GT(greenOf(amber), 80);
    EXPECT_LT(blueOf(amber), 60);
}

}  // namespace
}  // namespace kestrum
