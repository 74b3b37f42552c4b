// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/linux/imaging/cairo_graphics.h"
#include "tests/imaging/pixels.h"

namespace kestrum::linux {
namespace {

using testing::alphaOf;

// Dark, mostly opaque pixels: the symbol's ink, not its light outline.
bool isInk(std::uint32_t pixel) {
    // Red is not looked at: blue and green alone tell dark ink from the light outline.
    return alphaOf(pixel) > 128 && (pixel & 0xff) < 64 && ((pixel >> 8) & 0xff) < 64;
}

bool isOutline(std::uint32_t pixel) {
    // No pixel is both ink and outline: ink needs green and blue below 64, this needs both above
    // 128.
    return alphaOf(pixel) > 64 && (pixel & 0xff) > 128 && ((pixel >> 8) & 0xff) > 128;
}

// Counts ink in a half-open rectangle of bitmap pixels, not points: x1 and y1 are left out, so
// adjoining ranges share no pixel.
int inkIn(const Bitmap& bitmap, int x0, int x1, int y0, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) ink += isInk(bitmap.pixel(x, y)) ? 1 : 0;
    }
    return ink;
}

TEST(SystemSymbol, AntennaIsA12PointSymmetricDrawingAtBothScales) {
    CairoGraphics graphics;
    auto antenna = graphics.systemSymbol("antenna.radiowaves.left.and.right");
    ASSERT_TRUE(antenna);
    EXPECT_EQ(antenna->size, (Size{12, 12}));
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const Bitmap& bitmap = *antenna->bitmap(scale);
        ASSERT_EQ(bitmap.width, 12 * scale);
        ASSERT_EQ(bitmap.height, 12 * scale);
        // At scale 2 the side is 24 and a third is 8: the waves are sought in columns 0-7 and
        // 16-23, the mast in columns 8-15 of rows 12-23.
        int side = 12 * scale, third = side / 3;
        int left = inkIn(bitmap, 0, third, 0, side);
        int right = inkIn(bitmap, side - third, side, 0, side);
        int mast = inkIn(bitmap, third, side - third, side / 2, side);
        EXPECT_GT(left, 2 * scale);              // waves on the left
        // The tolerance grows with the ink: 20 pixels on the left allow a difference of 5.
        EXPECT_NEAR(left, right, 1 + left / 5);  // mirrored on the right
        EXPECT_GT(mast, 3 * scale);              // and a mast below the middle
        // Dark ink inside a light outline, so it reads on dark and on light panels.
        int outline = 0;
        for (std::uint32_t p : bitmap.pixels) outline += isOutline(p) ? 1 : 0;
        // The lower bounds grow with the scale, not with its square, so they are looser at 2x,
        // where more than 20 outline pixels are enough.
        EXPECT_GT(outline, 10 * scale);
    }
}

TEST(SystemSymbol, UnknownNamesHaveNoSymbol) {
    CairoGraphics graphics;
    EXPECT_FALSE(graphics.systemSymbol("speaker.wave.2"));
    EXPECT_FALSE(graphics.systemSymbol(""));
}

TEST(SystemSymbol, ScalesIntoTheStatusImageRectangle) {
    CairoGraphics graphics;
    auto antenna = graphics.systemSymbol("antenna.radiowaves.left.and.right");
    ASSERT_TRUE(antenna);
    Image image = graphics.drawImage({30, 16}, [&](GraphicsContext& context) {
        context.drawImage(*antenna, Rect{18, 2, 12, 12});
    });
    const Bitmap& bitmap = *image.bitmap(2);
    // The rectangle starts at x = 18 points, column 36 at 2x, so no ink may lie left of it. Its 12
    // points end at column 60, and its rows run from 4 to 28.
    EXPECT_EQ(inkIn(bitmap, 0, 36, 0, 32), 0);
    EXPECT_GT(inkIn(bitmap, 36, 60, 4, 28), 20);
}

}  // namespace
}  // namespace kestrum::linux
