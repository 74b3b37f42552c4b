// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/keep_awake_while_playing.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/menu/manager_fixture.h"
#include "tests/support/manual_executor.h"
#include "tests/support/recording_suspend_inhibitor.h"

namespace kestrum::testing {
namespace {

// Checks when the system is kept from suspending while a channel plays. Each table row is a small
// script: its steps lead the object through player phases, the listener's choices and passing
// time, and the inhibitor's log is then compared with the expected text. Time moves only when a
// script advances the manual executor, so a minute's gap costs no real waiting. A last test goes
// the same way through the menu item and the stored default.
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // A phase of the player ("playing", "paused", ...), "on" or "off" for the listener's
    // choice, "wait N" for N seconds passing, "gone" for the end of the player.
    std::vector<std::string> steps;
    // Takes and releases in order, parted by spaces; empty when nothing was taken.
    std::string calls;
    // The listener's choice before the first step.
    bool startOn = true;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class KeepAwakeTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeepAwakeTable, TakesAndReleasesAsThePlayerGoes) {
    const auto& c = GetParam();
    auto executor = std::make_shared<ManualExecutor>();
    auto inhibitor = std::make_shared<RecordingSuspendInhibitor>();
    // Both services are declared before keepAwake, so they are still installed when it is
    // destroyed.
    ScopedService<Dispatcher> dispatcher(executor);
    ScopedService<SuspendInhibitor> installed(inhibitor);
    const std::map<std::string, PlaybackPhase> phases = {
        {"idle", PlaybackPhase::idle},
        {"connecting", PlaybackPhase::connecting},
        {"playing", PlaybackPhase::playing},
        {"paused", PlaybackPhase::paused},
        {"reconnecting", PlaybackPhase::reconnecting},
        {"failed", PlaybackPhase::failed}};

    // Held by pointer so that "gone" can destroy it in the middle of a script.
    auto keepAwake = std::make_unique<KeepAwakeWhilePlaying>();
    bool on = c.startOn;
    for (const auto& step : c.steps) {
        if (auto phase = phases.find(step); phase != phases.end()) {
            PlaybackSnapshot now;
            now.channelId = "a";
            now.channelName = "Alpha";
            now.phase = phase->second;
            // The current choice goes along with each phase, so an earlier "off" stays in force.
            keepAwake->update(now, on);
        } else if (step == "on" || step == "off") {
            on = step == "on";
            keepAwake->setOn(on);
        } else if (step.starts_with("wait ")) {
            // The number starts after the five characters of "wait ", so "wait 59" gives 59.
            // Draining afterwards runs what is queued for the main thread before the next step.
            executor->advance(std::chrono::seconds(std::stoi(step.substr(5))));
            executor->drainMain();
        } else {
            // A misspelt step fails here instead of being passed over.
            ASSERT_EQ(step, "gone");
            keepAwake.reset();
        }
    }
    // Compared before keepAwake goes out of scope: a script that ends while holding logs just
    // "take", and a release on destruction shows only after "gone".
    EXPECT_EQ(inhibitor->log(), c.calls);
    for (const auto& reason : inhibitor->reasons) EXPECT_EQ(reason, "keep_awake_reason");
}

// Waits of 59 and 1 seconds make a gap of 60, which releases; the repeated "reconnecting" takes
// nothing, and only "playing" takes again. Waits of 40 and 59 add up to 99, but the "playing"
// between them starts the count anew, so nothing is released.
INSTANTIATE_TEST_SUITE_P(
    Phases, KeepAwakeTable,
    ::testing::Values(
        Case{"SoundTakesAndAPauseReleases", {"connecting", "playing", "paused"}, "take release"},
        Case{"AFailureReleases", {"playing", "failed"}, "take release"},
        Case{"NothingChosenReleases", {"playing", "idle"}, "take release"},
        Case{"ThePlayerGoneReleases", {"playing", "gone"}, "take release"},
        Case{"ConnectingAloneTakesNothing", {"connecting", "wait 120", "failed"}, ""},
        Case{"AnotherChannelConnectingKeepsIt", {"playing", "connecting", "playing"}, "take"},
        Case{"AReconnectWithinAMinuteKeepsIt",
             {"playing", "reconnecting", "wait 59", "playing", "wait 120"},
             "take"},
        Case{"AReconnectOfAMinuteReleasesUntilTheSoundIsBack",
             {"playing", "reconnecting", "wait 59", "wait 1", "reconnecting", "playing"},
             "take release take"},
        Case{
            "EachGapHasAMinuteOfItsOwn",
            {"playing", "reconnecting", "wait 40", "playing", "reconnecting", "wait 59", "playing"},
            "take"},
        Case{"APauseInAGapReleasesAtOnce", {"playing", "reconnecting", "paused"}, "take release"},
        Case{"OffReleasesAtOnceAndOnTakesAtOnce", {"playing", "off", "on"}, "take release take"},
        Case{"OffTakesNothing", {"playing", "paused", "playing"}, "", false},
        Case{"OnDuringAGapWaitsForTheSound",
             {"playing", "reconnecting", "on", "playing"},
             "take",
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The Options item turns it off and on at once while a channel plays.
TEST_F(ManagerTest, KeepAwakeWhilePlayingFollowsItsOptionAtOnce) {
    auto inhibitor = std::make_shared<RecordingSuspendInhibitor>();
    ScopedService<SuspendInhibitor> installed(inhibitor);
    auto manager = startedManager();
    ASSERT_NE(describe(menu()).find("keep_awake_while_playing*"), std::string::npos)
        << "on by default";
    findItem(menu(), "Alpha")->activate();
    startStreams();
    EXPECT_EQ(inhibitor->log(), "take");
    findItem(menu(), "keep_awake_while_playing")->activate();
    EXPECT_EQ(inhibitor->log(), "take release");
    // The choice is stored as an explicit false, not just applied to the running player.
    EXPECT_EQ(defaults->singles["keepAwakeWhilePlaying"], DefaultsValue(false));
    findItem(menu(), "keep_awake_while_playing")->activate();
    EXPECT_EQ(inhibitor->log(), "take release take");
    // The channel is still playing with the option on, so the last release can come only from the
    // manager's end.
    manager.reset();
    EXPECT_EQ(inhibitor->log(), "take release take release") << "released with the player";
}

}  // namespace
}  // namespace kestrum::testing
