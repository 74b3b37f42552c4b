// SPDX-License-Identifier: GPL-3.0-or-later
// The sleep timer in the manager, on a clock the test moves: what the menu and tool tip
// show, the fade it asks of the playing stream, and the pause at its end.
#include <chrono>

#include "core/shell/localized.h"
#include "tests/menu/manager_fixture.h"

namespace kestrum::testing {
namespace {

using namespace std::chrono_literals;

// Drives the sleep timer through menu choices and simulated time, then reads the outcome from the
// menu text, the tool tip and the fake stream's volume and pause count. A test starts the manager
// first, with or without a playing channel, then chooses a duration and advances the clock. The
// helpers share the executor, engine and status item inherited from the manager fixture.
class SleepTimerTest : public ManagerTest {
  protected:
    std::shared_ptr<KestrumManager<TestConfig>> playingAlpha() {
        auto manager = startedManager();
        findItem(menu(), "Alpha")->activate();
        startStreams();
        return manager;
    }
    // The newest stream, so after a channel switch it is the new channel's. It needs at least one
    // stream to have been opened.
    std::shared_ptr<FakeMediaPlayer> stream() { return engine->player(engine->count() - 1); }
    // Finds the item by the start of its title, because a running timer changes it to
    // "sleep_timer_left 30". The item is put into a menu of its own so that the description covers
    // it and its submenu alone.
    std::string timerMenu() {
        for (const auto& item : menu().itemArray()) {
            if (item->title().rfind("sleep_timer", 0) == 0) {
                Menu single;
                single.addItem(item);
                return describe(single);
            }
        }
        return "<none>";
    }
    void choose(const std::string& title) { findItem(menu(), title)->activate(); }
    void advance(std::chrono::milliseconds by) {
        // In steps, so the timer's ticks run as they fall due.
        for (auto left = by; left > 0ms; left -= std::min(left, 100ms)) {
            // The last step takes what is left: 250 ms runs as 100, 100 and 50. Main-thread work
            // is drained after each step, before time moves on.
            executor->advance(std::min(left, 100ms));
            executor->drainMain();
        }
    }
};

// The durations with none selected; describe() marks the selected item with a star.
const std::string kChoices =
    "sleep_timer_minutes 15 sleep_timer_minutes 30 sleep_timer_minutes 45 "
    "sleep_timer_minutes 60 sleep_timer_minutes 90";

TEST_F(SleepTimerTest, TheSubmenuAndToolTipCountTheMinutesLeft) {
    auto manager = playingAlpha();
    EXPECT_EQ(timerMenu(), "sleep_timer[sleep_timer_off* " + kChoices + "]");
    EXPECT_EQ(statusItem->button()->toolTip(), "");

    choose("sleep_timer_minutes 30");
    EXPECT_EQ(timerMenu(),
              "sleep_timer_left 30[sleep_timer_off sleep_timer_minutes 15 sleep_timer_minutes "
              "30* sleep_timer_minutes 45 sleep_timer_minutes 60 sleep_timer_minutes 90]");
    EXPECT_EQ(statusItem->button()->toolTip(), "sleep_timer_stops_in 30");
    advance(60s);
    EXPECT_EQ(statusItem->button()->toolTip(), "sleep_timer_stops_in 29") << "whole minutes, up";
    // 30 min less 1 min and 28 min 59 s leaves one second, which still counts as one minute. The
    // fade has begun by now, so the volume check at the end also shows that it was undone.
    advance(28min + 59s);
    EXPECT_EQ(statusItem->button()->toolTip(), "sleep_timer_stops_in 1");

    choose("sleep_timer_minutes 15");
    EXPECT_EQ(statusItem->button()->toolTip(), "sleep_timer_stops_in 15") << "chosen afresh";
    choose("sleep_timer_off");
    EXPECT_EQ(timerMenu(), "sleep_timer[sleep_timer_off* " + kChoices + "]");
    EXPECT_EQ(statusItem->button()->toolTip(), "");
    // Longer than the cancelled 15 minutes, so a timer still running would have paused the stream.
    advance(16min);
    EXPECT_TRUE(manager->audioPlayer->isPlaying()) << "Off cancelled it";
    EXPECT_EQ(stream()->volume, 1.0);
}

TEST_F(SleepTimerTest, ItFadesOverTheLastHalfMinuteAcrossSwitchesThenPauses) {
    auto manager = playingAlpha();
    manager->audioPlayer->setVolume(0.8);
    choose("sleep_timer_minutes 15");
    // Leaves 31 s, one second before the fade begins.
    advance(14min + 29s);
    EXPECT_DOUBLE_EQ(stream()->volume, 0.8) << "no fade before the last half minute";

    findItem(menu(), "Beta")->activate();  // the timer goes on with the next channel
    startStreams();
    // 15 s of the 30 s fade are left, so the stream is at half of 0.8. The tolerance allows for
    // the volume moving in ticks.
    advance(16s);
    EXPECT_NEAR(stream()->volume, 0.4, 0.03) << "half way through the fade";
    EXPECT_NEAR(manager->audioPlayer->volume(), 0.8, 1e-9) << "the listener's volume stays";
    double before = stream()->volume;
    // Five seconds remain: the stream is quieter still but has not been paused early.
    advance(10s);
    EXPECT_LT(stream()->volume, before);
    EXPECT_TRUE(manager->audioPlayer->isPlaying());

    // Reaches exactly 15 minutes. The pause comes once, on the second channel, and the stream gets
    // its full volume back for a later resume.
    advance(5s);
    auto beta = stream();
    EXPECT_TRUE(manager->audioPlayer->isPaused());
    EXPECT_EQ(manager->audioPlayer->currentChannel()->id, "b");
    EXPECT_EQ(beta->pauseCalls, 1);
    EXPECT_DOUBLE_EQ(beta->volume, 0.8) << "a resume plays at the listener's volume";
    EXPECT_EQ(timerMenu(), "sleep_timer[sleep_timer_off* " + kChoices + "]");
    EXPECT_EQ(statusItem->button()->toolTipTitle(), "Beta \u2014 " + localizedString("paused"));

    findItem(menu(), "Beta")->activate();  // choosing the channel again resumes it
    EXPECT_TRUE(manager->audioPlayer->isPlaying());
    EXPECT_EQ(engine->count(), 2u) << "the same stream, not a new one";
}

TEST_F(SleepTimerTest, RunningOutWithNothingPlayingChangesNothingButItself) {
    auto manager = startedManager();
    // Nothing was started, so when the time is up there is no stream to fade or pause; the timer
    // just returns to off.
    choose("sleep_timer_minutes 15");
    advance(15min + 1s);
    EXPECT_FALSE(manager->audioPlayer->currentChannel());
    EXPECT_EQ(timerMenu(), "sleep_timer[sleep_timer_off* " + kChoices + "]");
}

}  // namespace
}  // namespace kestrum::testing
