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

// Checks text measuring and drawing against really rendered pixels. The drawing tests measure a
// string, draw it into an image of exactly that size and sort the nearly opaque pixels by colour:
// a flag has to show red and blue, plain text no tint at all. Measuring is also checked alone, for
// how it follows the font size and what empty or malformed text gives.
const std::string czechFlag = "\U0001F1E8\U0001F1FF";

// One pixel may count in several tallies: a red or blue one is also coloured, since its channels
// lie more than 40 apart.
struct InkColours {
    int inked = 0;
    int red = 0;
    int blue = 0;
    int coloured = 0;  // channels clearly apart
};

InkColours inkColours(const Bitmap& bitmap) {
    InkColours colours;
    for (std::uint32_t p : bitmap.pixels) {
        // Faint edge pixels are skipped, as premultiplied channels shrink with alpha and would
        // upset the colour comparisons.
        if (alphaOf(p) < 200) continue;
        ++colours.inked;
        int r = redOf(p), g = greenOf(p), b = blueOf(p);
        // For example 215, 20, 30 counts as red, and 17, 69, 126 as blue, because 126 exceeds both
        // 17 + 40 and 69 + 20.
        if (r > g + 80 && r > b + 80) ++colours.red;
        if (b > r + 40 && b > g + 20) ++colours.blue;
        if (std::max({r, g, b}) - std::min({r, g, b}) > 40) ++colours.coloured;
    }
    return colours;
}

TEST(TextDrawing, FlagEmojiIsMeasuredAndDrawnInColourAtBothScales) {
    CairoGraphics graphics;
    Font font = Font::systemFont(14);
    Size size = graphics.measureText(czechFlag, font);
    EXPECT_GT(size.width, 10);
    EXPECT_GT(size.height, 10);

    Image image = graphics.drawImage(size, [&](GraphicsContext& context) {
        context.drawText(czechFlag, Point{0, 0}, font);
    });
    ASSERT_EQ(image.representations.size(), 2u);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const Bitmap* bitmap = image.bitmap(scale);
        ASSERT_EQ(bitmap->scale, scale);
        InkColours colours = inkColours(*bitmap);
        // The flag's red field and blue wedge, not a monochrome outline glyph.
        EXPECT_GT(colours.red, 4 * scale * scale);
        // The bound grows with the area: more than 2 blue pixels at scale 1, more than 8 at scale
        // 2.
        EXPECT_GT(colours.blue, 2 * scale * scale);
    }
}

TEST(TextDrawing, PlainTextIsBlackAndTheSystemFamilyIsTheUIFont) {
    CairoGraphics graphics("Sans");
    Size system = graphics.measureText("Vltava", Font::systemFont(14));
    Size sans = graphics.measureText("Vltava", Font{"Sans", 14});
    // The family given to the constructor serves as the system font, so naming it outright must
    // measure the same.
    EXPECT_EQ(system, sans);

    Image image = graphics.drawImage(system, [&](GraphicsContext& context) {
        context.drawText("Vltava", Point{0, 0}, Font::systemFont(14));
    });
    InkColours colours = inkColours(*image.bitmap(2));
    EXPECT_GT(colours.inked, 20);
    // Grey smoothing keeps the channels equal; subpixel smoothing could tint the glyph edges and
    // be counted here.
    EXPECT_EQ(colours.coloured, 0);
}

TEST(TextDrawing, MeasurementFollowsTheSizeAndTheText) {
    CairoGraphics graphics;
    Size small = graphics.measureText("Radiožurnál", Font::systemFont(11));
    Size large = graphics.measureText("Radiožurnál", Font::systemFont(22));
    // A tenth of slack leaves room for rounding and hinting, which keep the doubling from being
    // exact.
    EXPECT_NEAR(large.width, 2 * small.width, 0.1 * large.width);
    EXPECT_NEAR(large.height, 2 * small.height, 0.1 * large.height);

    Size empty = graphics.measureText("", Font::systemFont(14));
    EXPECT_EQ(empty.width, 0);
    EXPECT_GT(empty.height, 0);  // an empty line still has a line's height

    // The bytes 0xff and 0xfe never occur in UTF-8; they must add width rather than make the whole
    // text vanish.
    Size broken = graphics.measureText(std::string("ok\xff\xfe", 4), Font::systemFont(14));
    EXPECT_GT(broken.width, graphics.measureText("ok", Font::systemFont(14)).width);
}

}  // namespace
}  // namespace kestrum::linux
