// SPDX-License-Identifier: GPL-3.0-or-later
#include <vector>

#include "core/shell/font.h"
#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/tray/tray_fixture.h"

namespace kestrum::testing {
namespace {

using IconAndTitleTest = TrayTest;

// Pixels are packed as alpha, red, green, blue from the high byte down. The four values differ in
// ways that expose a swapped channel, a misplaced row or a missing alpha conversion.
constexpr std::uint32_t opaqueRed = 0xffff0000;
constexpr std::uint32_t opaqueBlue = 0xff0000ff;
// Alpha is 0x80 and green is already scaled by it, so undoing the scaling gives 128 * 255 / 128 =
// 255. The published pixel is therefore expected to be 128, 0, 255, 0.
constexpr std::uint32_t halfGreen = 0x80008000;  // premultiplied
constexpr std::uint32_t opaqueWhite = 0xffffffff;

// A 4 x 2 point image: 1x rendering with distinct pixels, 2x rendering all white.
Image wideImage() {
    Image image;
    image.size = {4, 2};
    Bitmap one;
    one.width = 4;
    one.height = 2;
    // Pixels run row by row from the top. The last one in the first row is fully transparent, so
    // clear areas inside the image are covered as well as the padding around it.
    one.pixels = {opaqueRed,  opaqueRed,  halfGreen,  0,
                  opaqueBlue, opaqueBlue, opaqueBlue, opaqueBlue};
    Bitmap two;
    two.scale = 2;
    two.width = 8;
    two.height = 4;
    two.pixels.assign(32, opaqueWhite);
    // The larger rendering goes first on purpose: the test expects the 4-pixel pixmap at index 0,
    // so the published order must not simply follow this one.
    image.representations = {two, one};
    return image;
}

// One entry of the IconPixmap array, copied out of the variant so that it outlives it.
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    // A, R, G, B of the canvas pixel.
    std::vector<int> argb(int x, int y) const {
        // Four bytes per pixel, row by row: on a 4-wide canvas, (3, 2) starts at (2 * 4 + 3) * 4 =
        // 44. Nothing checks the range, so callers assert the size first.
        auto at = (static_cast<std::size_t>(y) * width + x) * 4;
        return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    }
};

// Unpacks an array of (width, height, bytes) entries; an empty array gives an empty vector. The
// caller keeps its reference to the value.
std::vector<Pixmap> pixmapsOf(GVariant* value) {
    std::vector<Pixmap> pixmaps;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    GVariant* data = nullptr;
    Pixmap p;
    while (g_variant_iter_next(&iter, "(ii@ay)", &p.width, &p.height, &data)) {
        gsize n = 0;
        auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data, &n, 1));
        // The array pointer refers to memory owned by data, so the bytes are copied before data is
        // released.
        p.bytes.assign(bytes, bytes + n);
        pixmaps.push_back(p);
        // g_variant_iter_next hands out a new reference for the "@ay" child on each round, unlike
        // g_variant_iter_loop, which would free it itself.
        g_variant_unref(data);
    }
    return pixmaps;
}

TEST_F(IconAndTitleTest, IconPixmapHoldsEachRenderingCentredOnASquareCanvas) {
    auto item = makeRegisteredItem();
    GVariant* before = itemProperty("IconPixmap");
    ASSERT_TRUE(before);
    EXPECT_TRUE(pixmapsOf(before).empty());
    g_variant_unref(before);

    // The recorder has to exist before the image is set, or the signal could pass unseen.
    SignalRecorder newIcon(panel_, "", "org.kde.StatusNotifierItem", "NewIcon", "");
    item->button()->setImage(wideImage());
    ASSERT_TRUE(spinUntil([&] { return newIcon.count() == 1; }));

    GVariant* value = itemProperty("IconPixmap");
    ASSERT_TRUE(value);
    auto pixmaps = pixmapsOf(value);
    g_variant_unref(value);
    ASSERT_EQ(pixmaps.size(), 2u);
    // The 4 x 2 image sits on a 4 x 4 canvas with (4 - 2) / 2 = 1 clear row above and below, so
    // image row 0 is canvas row 1.
    const Pixmap& small = pixmaps[0];
    ASSERT_EQ(small.width, 4);
    ASSERT_EQ(small.height, 4);
    ASSERT_EQ(small.bytes.size(), 64u);
    using V = std::vector<int>;
    EXPECT_EQ(small.argb(0, 0), (V{0, 0, 0, 0}));  // the row above the image
    EXPECT_EQ(small.argb(0, 1), (V{255, 255, 0, 0}));
    EXPECT_EQ(small.argb(2, 1), (V{128, 0, 255, 0}));  // straight alpha
    EXPECT_EQ(small.argb(3, 1), (V{0, 0, 0, 0}));
    EXPECT_EQ(small.argb(3, 2), (V{255, 0, 0, 255}));
    EXPECT_EQ(small.argb(3, 3), (V{0, 0, 0, 0}));  // and the row below

    // Here the padding is (8 - 4) / 2 = 2 rows, so white fills rows 2 to 5. The checks sit on both
    // sides of each edge.
    const Pixmap& large = pixmaps[1];
    ASSERT_EQ(large.width, 8);
    ASSERT_EQ(large.height, 8);
    EXPECT_EQ(large.argb(7, 1), (V{0, 0, 0, 0}));
    EXPECT_EQ(large.argb(7, 2), (V{255, 255, 255, 255}));
    EXPECT_EQ(large.argb(0, 5), (V{255, 255, 255, 255}));
    EXPECT_EQ(large.argb(0, 6), (V{0, 0, 0, 0}));

    // The same image again (every menu rebuild redraws it) is no news for the panel.
    SignalRecorder newToolTip(panel_, "", "org.kde.StatusNotifierItem", "NewToolTip", "");
    item->button()->setImage(wideImage());
    // The absence of a signal can't be waited for, so a tooltip change serves as a marker: once
    // its signal has arrived, the icon count must still be 1.
    item->button()->setToolTip("Paused");
    ASSERT_TRUE(spinUntil([&] { return newToolTip.count() == 1; }));
    EXPECT_EQ(newIcon.count(), 1u);
}

std::string toolTipTitle(GVariant* toolTip) {
    const char* title = nullptr;
    // "&s" borrows the string from the variant, so it needs no free, but the std::string copy must
    // be made before the caller releases the tooltip.
    g_variant_get_child(toolTip, 2, "&s", &title);
    return title;
}

std::string toolTipText(GVariant* toolTip) {
    const char* text = nullptr;
    g_variant_get_child(toolTip, 3, "&s", &text);
    return text;
}

TEST_F(IconAndTitleTest, TitleBecomesLabelTitleAndToolTip) {
    auto item = makeRegisteredItem();
    SignalRecorder newTitle(panel_, "", "org.kde.StatusNotifierItem", "NewTitle", "");
    SignalRecorder newToolTip(panel_, "", "org.kde.StatusNotifierItem", "NewToolTip", "");
    SignalRecorder newLabel(panel_, "", "org.kde.StatusNotifierItem", "XAyatanaNewLabel", "");

    // The leading space in a title is dropped everywhere. An empty title empties the label, while
    // the title and tooltip fall back to displayName.
    struct Step {
        std::string title;
        std::string shown;  // label
        std::string named;  // title and tooltip
    };
    const Step steps[] = {
        {" Radiožurnál", "Radiožurnál", "Radiožurnál"},
        {" Radiožurnál \u2014 Live", "Radiožurnál \u2014 Live", "Radiožurnál \u2014 Live"},
        {"", "", displayName},
    };
    // Each step must add exactly one signal of each kind. The counts are compared for equality, so
    // an extra signal makes a wait or a later step fail.
    std::size_t signalsSoFar = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        item->button()->setTitle(step.title);
        ++signalsSoFar;
        ASSERT_TRUE(spinUntil([&] {
            return newTitle.count() == signalsSoFar && newToolTip.count() == signalsSoFar &&
                   newLabel.count() == signalsSoFar;
        }));
        const char* label = nullptr;
        const char* guide = nullptr;
        // Recorded signals are indexed from zero, so the newest is at signalsSoFar - 1. Label and
        // guide carry the same text.
        g_variant_get(newLabel.parameters(signalsSoFar - 1), "(&s&s)", &label, &guide);
        EXPECT_EQ(label, step.shown);
        EXPECT_EQ(guide, step.shown);
        EXPECT_EQ(itemStringProperty("XAyatanaLabel"), step.shown);
        EXPECT_EQ(itemStringProperty("XAyatanaLabelGuide"), step.shown);
        EXPECT_EQ(itemStringProperty("Title"), step.named);
        GVariant* toolTip = itemProperty("ToolTip");
        ASSERT_TRUE(toolTip);
        EXPECT_EQ(toolTipTitle(toolTip), step.named);
        g_variant_unref(toolTip);
    }

    // A heading for hosts that show only the tooltip's heading (LXQt): the state with the
    // channel, while the label keeps the channel alone.
    item->button()->setTitle(" Radiožurnál");
    item->button()->setToolTip("Paused \u00b7 2:15 behind live");
    item->button()->setToolTipTitle("Radiožurnál \u2014 Paused");
    // Polling the property keeps this wait independent of how many signals the setters above
    // cause. Each poll gets its own variant and releases it before returning.
    ASSERT_TRUE(spinUntil([&] {
        GVariant* toolTip = itemProperty("ToolTip");
        bool shown = toolTip && toolTipTitle(toolTip) == "Radiožurnál \u2014 Paused";
        if (toolTip) g_variant_unref(toolTip);
        return shown;
    }));
    EXPECT_EQ(itemStringProperty("XAyatanaLabel"), "Radiožurnál");
    // Clearing the heading brings back the title as the tooltip's heading.
    item->button()->setToolTipTitle("");
    ASSERT_TRUE(spinUntil([&] {
        GVariant* toolTip = itemProperty("ToolTip");
        bool shown = toolTip && toolTipTitle(toolTip) == "Radiožurnál";
        if (toolTip) g_variant_unref(toolTip);
        return shown;
    }));

    // The font stays in the model: the protocol has nowhere to put it.
    item->button()->setFont(Font::systemFont(Font::smallSystemFontSize));
    EXPECT_EQ(item->button()->font(), Font::systemFont(Font::smallSystemFontSize));
}

// Hosts may render markup in the tooltip, so a title's tags reach them inert (no tag can
// form), while "&" stays itself for hosts that show the tooltip as plain text; the label
// and the title property are plain text and carry the title as it is.
TEST_F(IconAndTitleTest, MarkupInTheToolTipIsInert) {
    auto item = makeRegisteredItem();
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Only the angle brackets change, to the single quotation marks U+2039 and U+203A. Quotes,
    // slashes, ampersands and apostrophes pass through.
    const Case cases[] = {
        {"<img src=http://example.org/p.png>", "\u2039img src=http://example.org/p.png\u203a"},
        {"<a href=\"http://x\">Hit</a>", "\u2039a href=\"http://x\"\u203aHit\u2039/a\u203a"},
        {"Rock & Roll's", "Rock & Roll's"},
        {"Plain \u2014 text", "Plain \u2014 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        item->button()->setTitle(" " + c.text);
        item->button()->setToolTip(c.text);
        // Only Title is waited for; the label and tooltip are read straight after, so they must be
        // up to date by the time Title is.
        ASSERT_TRUE(spinUntil([&] { return itemStringProperty("Title") == c.text; }));
        EXPECT_EQ(itemStringProperty("XAyatanaLabel"), c.text);
        GVariant* toolTip = itemProperty("ToolTip");
        ASSERT_TRUE(toolTip);
        EXPECT_EQ(toolTipTitle(toolTip), c.escaped);
        EXPECT_EQ(toolTipText(toolTip), c.escaped);
        g_variant_unref(toolTip);
    }
}

}  // namespace
}  // namespace kestrum::testing
