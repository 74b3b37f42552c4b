// SPDX-License-Identifier: GPL-3.0-or-later
// The sleep timer as a listener hears it: chosen in the tray menu, it fades the sound at
// the sound server over its last half minute and leaves the channel paused where sleep
// began. KESTRUM_SLEEP_TIMER_MINUTE_MS shortens its minutes to 4 s, so "15 minutes" runs
// for one real minute and fades over its last 2 s.
#include <algorithm>
#include <cstdlib>

#include "core/menu/sleep_timer.h"
#include "platform/linux/files/sleep_timer_pace.h"
#include "tests/playback/heard_tray_fixture.h"

namespace kestrum::testing {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] ::testing::Environment* const bus =
    ::testing::AddGlobalTestEnvironment(new HeardTrayBus);

constexpr auto kBlock = 50ms;
constexpr int kBlocksPerSecond = 1000 / 50;

class SleepTimerHeardTest : public HeardTrayTest {
  protected:
    void SetUp() override {
        HeardTrayTest::SetUp();
        // As the desktop session takes it at start.
        setenv(linux::kSleepTimerMinuteVariable, "4000", 1);
        if (auto minute = linux::sleepTimerMinuteFromEnvironment())
            SleepTimer::setMinuteLength(*minute);
    }

    static double median(std::vector<double> values) {
        if (values.empty()) return -120;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }
};

TEST_F(SleepTimerHeardTest, FadesOutOverItsEndThenPausesAndTheChannelResumesThere) {
    start();
    playClockUntilSettled();
    click("15 minutes");
    ASSERT_TRUE(spinUntil([&] { return itemId("Sleep Timer: 15 min") > 0; }, 10s));
    EXPECT_NE(toolTip().find("Stops in 15 min"), std::string::npos) << toolTip();

    ASSERT_TRUE(spinUntil([&] { return manager->audioPlayer->isPaused(); }, 90s));
    EXPECT_NE(toolTipHeading().find("Paused"), std::string::npos) << toolTipHeading();
    EXPECT_EQ(toolTip(), "");
    EXPECT_GT(itemId("Sleep Timer"), 0) << "the timer is off again";
    double pausedAt = heardTime();

    // The sound's shape at the server: steady, then falling away over about 2 s.
    auto levels = probe->levels(kBlock);
    auto lastSound = std::find_if(levels.rbegin(), levels.rend(),
                                  [](double level) { return level > SoundProbe::kSilence; });
    ASSERT_NE(lastSound, levels.rend());
    auto end = static_cast<std::ptrdiff_t>(levels.rend() - lastSound);  // one past the last
    ASSERT_GT(end, 8 * kBlocksPerSecond);
    double full = median(std::vector<double>(levels.begin() + end - 7 * kBlocksPerSecond,
                                             levels.begin() + end - 4 * kBlocksPerSecond));
    EXPECT_GT(full, -30) << "the tone was heard";
    auto fadeStart = end;
    while (fadeStart > 0 && levels[fadeStart - 1] < full - 1.5) --fadeStart;
    double fadeSeconds = static_cast<double>(end - fadeStart) / kBlocksPerSecond;
    EXPECT_GT(fadeSeconds, 1.2);
    EXPECT_LT(fadeSeconds, 3.0);
    // Falling all the way, judged by thirds: a busy machine may drop a block or two.
    auto third = (end - fadeStart) / 3;
    auto average = [&](std::ptrdiff_t from) {
        double sum = 0;
        for (auto i = from; i < from + third; ++i) sum += levels[i];
        return sum / static_cast<double>(third);
    };
    double first = average(fadeStart), second = average(fadeStart + third),
           last = average(fadeStart + 2 * third);
    EXPECT_LT(second, first - 3);
    EXPECT_LT(last, second - 3);
    EXPECT_GT(second, full - 35) << "a fade, not a cut";

    spinFor(3s);
    click("Clock");
    ASSERT_TRUE(spinUntil([&] { return manager->audioPlayer->isPlaying(); }, 10s));
    EXPECT_NEAR(heardTime(), pausedAt, 1.5) << "the audio goes on from the paused moment";
    spinFor(1500ms);
    auto after = probe->levels(kBlock);
    ASSERT_GT(after.size(), 10u);
    EXPECT_NEAR(median({after.end() - 10, after.end()}), full, 1.5)
        << "the listener's volume again";
}

TEST_F(SleepTimerHeardTest, OffCancelsTheTimer) {
    start();
    playClockUntilSettled();
    click("15 minutes");
    ASSERT_TRUE(spinUntil([&] { return itemId("Sleep Timer: 15 min") > 0; }, 10s));
    spinFor(3s);
    click("Off");
    ASSERT_TRUE(spinUntil([&] { return itemId("Sleep Timer") > 0; }, 10s));
    EXPECT_EQ(toolTip(), "");
    auto heardBefore = probe->levels(kBlock).size();

    spinFor(62s);  // past the moment it would have run out
    EXPECT_TRUE(manager->audioPlayer->isPlaying());
    auto levels = probe->levels(kBlock);
    std::vector<double> since(levels.begin() + static_cast<std::ptrdiff_t>(heardBefore),
                              levels.end());
    ASSERT_FALSE(since.empty());
    double full = median(since);
    EXPECT_GT(full, -30);
    // A fade and the pause after it would be seconds of low level; a busy machine may drop
    // audio for a few hundred milliseconds.
    int run = 0, longestLow = 0;
    for (double level : since) {
        run = level < full - 3 ? run + 1 : 0;
        longestLow = std::max(longestLow, run);
    }
    EXPECT_LT(longestLow, kBlocksPerSecond) << "never faded";
}

}  // namespace
}  // namespace kestrum::testing
