// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/linux/imaging/cairo_graphics.h"

namespace kestrum::linux {
namespace {

// Channel pictures are decoded, redrawn and encoded off the main thread while the main
// thread draws the status image: every call must work from any thread at once.
TEST(ImagingThreads, CallsFromSeveralThreadsAtOnceGiveTheSameResults) {
    CairoGraphics graphics;
    auto work = [&graphics] {
        Size size = graphics.measureText("\U0001F1E8\U0001F1FF Vltava", Font::systemFont(14));
        Image drawn = graphics.drawImage(size, [&](GraphicsContext& context) {
            context.drawText("\U0001F1E8\U0001F1FF Vltava", Point{0, 0}, Font::systemFont(14));
        });
        auto png = graphics.encodePNG(drawn);
        auto decoded = png ? graphics.decodeImage(*png) : std::nullopt;
        Image round = graphics.drawImage({18, 18}, [&](GraphicsContext& context) {
            context.clipToOval(Rect{0, 0, 18, 18});
            context.setHighQualityInterpolation();
            if (decoded) context.drawImage(*decoded, Rect{0, 0, 18, 18}, CompositeOperation::copy);
        });
        return round.bitmap(2)->pixels;
    };
    const auto expected = work();

    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) mismatches[t] += work() != expected ? 1 : 0;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kestrum::linux
