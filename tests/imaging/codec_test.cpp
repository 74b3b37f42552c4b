// SPDX-License-Identifier: GPL-3.0-or-later
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/imaging/cairo_graphics.h"
#include "tests/imaging/pixels.h"
#include "tests/imaging/png_fixture.h"
#include "tests/support/desktop_env.h"

namespace kestrum::linux {
namespace {

using testing::alphaOf;
using testing::blueOf;
using testing::greenOf;
using testing::redOf;

// Opaque primaries, full transparency and a half-transparent pixel.
Image quadrantImage(CairoGraphics& graphics) {
    // A single pixel that drawImage stretches over the target rectangle, so each area gets one
    // flat colour.
    auto fill = [](std::uint32_t argb) { return testing::solidImage(1, 1, argb); };
    return graphics.drawImage({6, 4}, [&](GraphicsContext& context) {
        context.drawImage(fill(0xffff0000), Rect{0, 0, 3, 2});
        context.drawImage(fill(0xff00ff00), Rect{3, 0, 3, 2});
        context.drawImage(fill(0xff0000ff), Rect{0, 2, 3, 2});
        // Two points wide where the others are three, which leaves the column at x = 5 transparent
        // in the lower half. The colour is premultiplied: alpha 128 with red and green at 64.
        context.drawImage(fill(0x80404000), Rect{3, 2, 2, 2});
    });
}

void expectSamePixels(const Bitmap& expected, const Bitmap& actual) {
    // The sizes are asserted first so that the loop never reads outside the smaller bitmap. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            std::uint32_t e = expected.pixel(x, y), a = actual.pixel(x, y);
            EXPECT_EQ(alphaOf(a), alphaOf(e)) << x << "," << y;
            // Straight alpha in the file rounds half-transparent colours by a step.
            EXPECT_NEAR(redOf(a), redOf(e), 1) << x << "," << y;
            // For example, 64 at alpha 128 is 127.5 as a straight value, so it has to be rounded
            // on the way into the file and may come back one step off.
            EXPECT_NEAR(greenOf(a), greenOf(e), 1) << x << "," << y;
            EXPECT_NEAR(blueOf(a), blueOf(e), 1) << x << "," << y;
        }
    }
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read at once. An existing file is replaced, and an empty vector gives a file of zero bytes.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(ImageCodec, PNGRoundTripKeepsPixelsThroughBytesAndFiles) {
    CairoGraphics graphics;
    Image original = quadrantImage(graphics);
    auto png = graphics.encodePNG(original);
    ASSERT_TRUE(png);
    // Guards the index below. A PNG starts with the byte 0x89, so the letters begin at position 1.
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ((*png)[1], 'P');

    auto decoded = graphics.decodeImage(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size, (Size{6, 4}));  // the 1x rendering: points are pixels
    // The original has a 1x and a 2x rendering, but the PNG carries only the first, so a single
    // representation comes back.
    ASSERT_EQ(decoded->representations.size(), 1u);
    expectSamePixels(*original.bitmap(1), *decoded->bitmap(1));

    testing::TemporaryDirectory directory;
    std::string path = directory.path() + "/picture.png";
    writeFile(path, *png);
    auto read = graphics.readImageFile(path);
    ASSERT_TRUE(read);
    expectSamePixels(*original.bitmap(1), *read->bitmap(1));
}

TEST(ImageCodec, DecodesOtherFormatsGdkPixbufReads) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 8);
    // RGBA order: red 0x20, green 0x60, blue 0xc0 and opaque, the values checked one by one below.
    gdk_pixbuf_fill(pixbuf, 0x2060c0ff);
    for (const char* format : {"jpeg", "bmp", "tiff"}) {
        SCOPED_TRACE(format);
        gchar* buffer = nullptr;
        gsize length = 0;
        ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, format, nullptr, nullptr));
        CairoGraphics graphics;
        auto image =
            graphics.decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(buffer), length));
        // Freed before the first check, so that a failed ASSERT does not leak it and the image has
        // to stand on its own pixels.
        g_free(buffer);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size, (Size{16, 8}));
        std::uint32_t p = image->bitmap(1)->pixel(5, 5);
        EXPECT_EQ(alphaOf(p), 255);
        // The tolerance of 6 is there for JPEG, which changes colours slightly.
        EXPECT_NEAR(redOf(p), 0x20, 6);
        EXPECT_NEAR(greenOf(p), 0x60, 6);
        EXPECT_NEAR(blueOf(p), 0xc0, 6);
    }
    g_object_unref(pixbuf);
}

TEST(ImageCodec, BrokenOrMissingInputDecodesToNothing) {
    CairoGraphics graphics;
    auto png = *graphics.encodePNG(quadrantImage(graphics));
    // Keeps the start of the PNG intact, so the data is recognised as a picture and the missing
    // rest has to be noticed while decoding.
    std::vector<std::uint8_t> truncated(png.begin(),
                                        png.begin() + static_cast<long>(png.size() / 2));
    const std::vector<std::vector<std::uint8_t>> broken = {
        {},
        {'<', 'h', 't', 'm', 'l', '>', 'n', 'o', 't', ' ', 'f', 'o', 'u', 'n', 'd'},
        truncated,
    };
    // The byte count in the message tells which input was accepted by mistake.
    for (const auto& bytes : broken) EXPECT_FALSE(graphics.decodeImage(bytes)) << bytes.size();

    testing::TemporaryDirectory directory;
    EXPECT_FALSE(graphics.readImageFile(directory.path() + "/missing.png"));
    // This file exists but has no content, a different failure from the missing one above.
    writeFile(directory.path() + "/empty.png", {});
    EXPECT_FALSE(graphics.readImageFile(directory.path() + "/empty.png"));
    EXPECT_FALSE(graphics.readImageFile(directory.path()));  // a folder
    // An image without any representation has no pixels to encode.
    EXPECT_FALSE(graphics.encodePNG(Image{}));
}

// Valid pictures whose announced size exceeds 4096 pixels a side are refused; a
// 5000 x 5000 one is a 100 MB bitmap hiding in a file of a few hundred kilobytes.
TEST(ImageCodec, PicturesLargerThan4096PixelsASideAreRefused) {
    struct Case {
        std::uint32_t width, height;
        bool accepted;
    };
    // The limit is inclusive and holds for each side separately: 4096 passes and 4097 fails, even
    // when the other side is a single pixel.
    const Case cases[] = {
        {4096, 1, true}, {1, 4096, true}, {4097, 1, false}, {1, 4097, false}, {5000, 5000, false},
    };
    CairoGraphics graphics;
    testing::TemporaryDirectory directory;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto png = testing::blankPNG(c.width, c.height);
        auto decoded = graphics.decodeImage(png);
        EXPECT_EQ(decoded.has_value(), c.accepted);
        if (decoded) {
            EXPECT_EQ(decoded->size, (Size{double(c.width), double(c.height)}));
        }
        // The same bytes go through the file path too, so both ways of reading have to keep the
        // same limit. The file is overwritten in each round.
        writeFile(directory.path() + "/p.png", png);
        EXPECT_EQ(graphics.readImageFile(directory.path() + "/p.png").has_value(), c.accepted);
    }

    // An SVG states its size in attributes instead of storing pixels, so a file of about a hundred
    // bytes can still ask for a 5000 x 5000 bitmap.
    std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='5000' height='5000'>"
        "<rect width='5000' height='5000' fill='red'/></svg>";
    EXPECT_FALSE(graphics.decodeImage(
        std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size())));
}

}  // namespace
}  // namespace kestrum::linux
