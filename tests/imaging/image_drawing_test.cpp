// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/linux/imaging/cairo_graphics.h"
#include "tests/imaging/pixels.h"

namespace kestrum::linux {
namespace {

using testing::alphaOf;
using testing::blueOf;
using testing::greenOf;
using testing::redOf;
using testing::solidImage;

// Draws small pictures through CairoGraphics and reads back single pixels of the 1x and 2x
// renderings. The drawing callbacks work in points from the top left corner, so the checks
// multiply each position by the scale before looking it up. Colours are premultiplied ARGB, and
// flat source pictures keep the expected values exact except where blending or a curved edge is
// involved.
constexpr std::uint32_t opaqueRed = 0xffff0000;
constexpr std::uint32_t opaqueBlue = 0xff0000ff;
constexpr std::uint32_t halfGreen = 0x80008000;  // premultiplied: alpha 128, green 128

TEST(ImageDrawing, EveryImageHasA1xAnd2xRenderingOfItsSize) {
    struct Case {
        Size size;
        int width1x, height1x, width2x, height2x;
    };
    // Each rendering rounds its own size up. At 10.5 x 6.25 points the 1x bitmap is 11 x 7, while
    // the 2x one comes from 21 x 12.5 and is 21 x 13, not twice 11 x 7.
    const Case cases[] = {
        {{10, 6}, 10, 6, 20, 12},
        {{10.5, 6.25}, 11, 7, 21, 13},
        {{32, 17}, 32, 17, 64, 34},
    };
    CairoGraphics graphics;
    for (const auto& c : cases) {
        Image image = graphics.drawImage(c.size, [](GraphicsContext&) {});
        EXPECT_EQ(image.size, c.size);
        EXPECT_FALSE(image.isTemplate);
        // Stops the test if a rendering is missing, before the pointers below are used.
        ASSERT_EQ(image.representations.size(), 2u);
        const Bitmap* one = image.bitmap(1);
        const Bitmap* two = image.bitmap(2);
        EXPECT_EQ(one->width, c.width1x);
        EXPECT_EQ(one->height, c.height1x);
        EXPECT_EQ(two->width, c.width2x);
        EXPECT_EQ(two->height, c.height2x);
        for (std::uint32_t p : two->pixels) ASSERT_EQ(p, 0u);  // starts transparent
    }
}

TEST(ImageDrawing, AnImageLandsInItsRectangleAtEachScale) {
    CairoGraphics graphics;
    Image source = solidImage(4, 4, opaqueRed);
    Image image = graphics.drawImage({10, 6}, [&](GraphicsContext& context) {
        context.drawImage(source, Rect{2, 1, 4, 3});
    });
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const Bitmap& bitmap = *image.bitmap(scale);
        for (int y = 0; y < bitmap.height; ++y) {
            for (int x = 0; x < bitmap.width; ++x) {
                // The right and lower bounds are exclusive. The rectangle covers x 2 to 5 and y 1
                // to 3 at 1x, and x 4 to 11 and y 2 to 7 at 2x.
                bool inside = x >= 2 * scale && x < 6 * scale && y >= 1 * scale && y < 4 * scale;
                // Exact equality, so scaling the source from 4x4 to 4x3 may not soften the edges
                // or spill past them.
                ASSERT_EQ(bitmap.pixel(x, y), inside ? opaqueRed : 0u) << x << "," << y;
            }
        }
    }
}

TEST(ImageDrawing, CopyReplacesPixelsWhereSourceOverBlends) {
    CairoGraphics graphics;
    Image background = solidImage(1, 1, opaqueBlue);
    Image halfTransparent = solidImage(2, 2, halfGreen);
    // Builds the same scene for either operation, so any difference between the two results comes
    // from the operation alone.
    auto compose = [&](CompositeOperation op) {
        return graphics.drawImage({8, 8}, [&](GraphicsContext& context) {
            context.drawImage(background, Rect{0, 0, 8, 8});
            context.drawImage(halfTransparent, Rect{2, 2, 4, 4}, op);
        });
    };
    Image copied = compose(CompositeOperation::copy);
    Image blended = compose(CompositeOperation::sourceOver);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(copied.bitmap(scale)->pixel(3 * scale, 3 * scale), halfGreen);
        // Copy replaces pixels only inside its target rectangle; the background around it stays.
        EXPECT_EQ(copied.bitmap(scale)->pixel(7 * scale, 7 * scale), opaqueBlue);
        std::uint32_t mixed = blended.bitmap(scale)->pixel(3 * scale, 3 * scale);
        EXPECT_EQ(alphaOf(mixed), 255);
        // Source-over adds the background weighted by the alpha that is left: blue becomes 255 *
        // (255 - 128) / 255 = 127, green stays 128 and alpha adds up to 255.
        EXPECT_NEAR(greenOf(mixed), 128, 2);
        EXPECT_NEAR(blueOf(mixed), 127, 2);
    }
}

// A wide two-coloured picture squeezed into a circle, the way channel pictures are made.
TEST(ImageDrawing, OvalClipWithHighQualityCopyShowsTheWholeSqueezedPicture) {
    CairoGraphics graphics;
    Image picture;
    picture.size = {40, 20};
    Bitmap bitmap;
    bitmap.width = 40;
    bitmap.height = 20;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) bitmap.pixels.push_back(x < 20 ? opaqueRed : opaqueBlue);
    }
    picture.representations.push_back(bitmap);

    Image round = graphics.drawImage({18, 18}, [&](GraphicsContext& context) {
        // The clip has to be set before the picture is drawn. It also bounds the copy operation,
        // so the corners keep their initial transparency.
        context.clipToOval(Rect{0, 0, 18, 18});
        context.setHighQualityInterpolation();
        context.drawImage(picture, Rect{0, 0, 18, 18}, CompositeOperation::copy);
    });
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const Bitmap& out = *round.bitmap(scale);
        // Takes points and truncates to a pixel: 17.5 becomes 17 at 1x and 35 at 2x, the last
        // column or row in both.
        auto at = [&](double x, double y) { return out.pixel(int(x * scale), int(y * scale)); };
        for (auto corner : {at(0, 0), at(17.5, 0), at(0, 17.5), at(17.5, 17.5)}) {
            EXPECT_EQ(alphaOf(corner), 0);
        }
        // The seam of the squeezed picture lies at x = 9. Points 4 and 14 are far enough away for
        // the exact colours to survive the filtering.
        EXPECT_EQ(at(4, 9), opaqueRed);
        EXPECT_EQ(at(14, 9), opaqueBlue);
        // The circle reaches the middle of each edge.
        EXPECT_GT(alphaOf(at(9, 0.2)), 0);
        // Pixels on the rim are only partly covered by the circle, so just some opacity is
        // required.
        EXPECT_GT(alphaOf(at(0.2, 9)), 0);
    }
}

TEST(ImageDrawing, EmptyOvalAndEmptyTargetDrawNothing) {
    CairoGraphics graphics;
    Image source = solidImage(2, 2, opaqueRed);
    Image image = graphics.drawImage({6, 6}, [&](GraphicsContext& context) {
        context.drawImage(source, Rect{0, 0, 0, 6});
        context.drawImage(Image{}, Rect{0, 0, 6, 6});
        // Comes after the two draws above on purpose: once the clip is empty nothing can show, and
        // those cases would pass without being tested.
        context.clipToOval(Rect{0, 0, 0, 0});
        context.drawImage(source, Rect{0, 0, 6, 6});
    });
    for (std::uint32_t p : image.bitmap(2)->pixels) ASSERT_EQ(p, 0u);
}

}  // namespace
}  // namespace kestrum::linux
