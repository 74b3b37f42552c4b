// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <variant>

#include "core/shell/localized.h"
#include "tests/menu/manager_fixture.h"

namespace kestrum::testing {
namespace {

// Drives the volume, pause and on-air title features through the callbacks of the status item and
// the fake players, then reads the player, the stored defaults and the menu to see the effect.
// Each test first gets a manager whose channels have loaded; what that manager should find at
// start, such as a remembered volume, has to be in the defaults before then. Changes to the status
// item and the defaults are expected to show at once, while opening a stream needs the executor to
// run. The menu is fetched again after a change, since a rebuild can replace it.
TEST_F(ManagerTest, TheWheelOverTheIconStepsTheVolumeAndTheDefaultsKeepIt) {
    struct Case {
        double from;
        int delta;
        bool vertical;
        double to;
    };
    // The rows agree with one step of 0.05 for every 120 of delta, a full step for a smaller
    // nonzero delta, rounding to a multiple of 0.05 and limits of 0 and 1. From 0.37, one step up
    // gives 0.42, which lands on 0.40; one step down gives 0.32, which lands on 0.30. From 0.98, a
    // step would reach 1.03 and stops at 1.
    const Case cases[] = {
        {1.0, -120, true, 0.95}, {0.5, 120, true, 0.55}, {0.5, -1, true, 0.45},
        {0.5, 240, true, 0.6},   {0.5, 120, false, 0.5}, {0.5, 0, true, 0.5},
        {0.98, 120, true, 1.0},  {0.02, -1, true, 0.0},  {0.37, 1, true, 0.4},
        {0.37, -1, true, 0.3},   {0.0, -120, true, 0.0}, {1.0, 3, true, 1.0},
    };
    auto manager = startedManager();
    ASSERT_TRUE(statusItem->onScroll);
    for (const auto& c : cases) {
        // The rows share one manager, so each sets its own starting volume instead of building on
        // the row before.
        manager->audioPlayer->setVolume(c.from);
        statusItem->onScroll(c.delta, c.vertical);
        EXPECT_NEAR(manager->audioPlayer->volume(), c.to, 1e-9)
            << c.from << " by " << c.delta << (c.vertical ? " vertical" : " horizontal");
        // get_if gives null when the value is held as another type, so this also checks that the
        // volume is stored as a double. The horizontal row expects 0.5 after the row before it
        // ended at 0.6, so a value left over from that row would be noticed.
        const double* stored = std::get_if<double>(&defaults->singles["volume"]);
        ASSERT_NE(stored, nullptr);
        EXPECT_NEAR(*stored, c.to, 1e-9) << "remembered";
    }
}

// While settings cannot be saved, a disabled line atop the menu says so; it goes with
// the first write that is kept, and the menu works meanwhile.
TEST_F(ManagerTest, SettingsThatCannotBeSavedAreSaidAtopTheMenu) {
    auto manager = startedManager();
    const auto firstTitle = menu().itemArray()[0]->title();

    // The executor does not run between this call and the checks, so the line has to appear as
    // part of the notification itself.
    defaults->setSaveProblem("No space left on device");
    ASSERT_GE(menu().numberOfItems(), 2);
    const auto& line = *menu().itemArray()[0];
    EXPECT_EQ(line.title(), "settings_not_saved No space left on device");
    EXPECT_TRUE(line.action().empty()) << "disabled";
    EXPECT_EQ(line.submenu(), nullptr);
    EXPECT_TRUE(menu().itemArray()[1]->isSeparatorItem());
    // One step down from a starting volume of 1. It shows that scrolling still changes the volume
    // although the setting cannot be kept.
    statusItem->onScroll(-120, true);
    EXPECT_NEAR(manager->audioPlayer->volume(), 0.95, 1e-9);
    EXPECT_EQ(menu().itemArray()[0]->title(), "settings_not_saved No space left on device")
        << "kept through rebuilds";

    defaults->setSaveProblem(std::nullopt);
    EXPECT_EQ(menu().itemArray()[0]->title(), firstTitle);
}

TEST_F(ManagerTest, TheRememberedVolumeIsTakenAtStartWithoutWritingItBack) {
    // This has to come before the manager starts, because the remembered volume is taken during
    // start.
    defaults->singles["volume"] = 0.3;
    auto manager = startedManager();
    EXPECT_EQ(manager->audioPlayer->volume(), 0.3);
    // The value was placed straight into the map, so a write counted here would come from starting
    // the manager.
    EXPECT_EQ(defaults->writes, 0);
    menu().itemArray()[0]->activate();
    startStreams();
    EXPECT_EQ(engine->player(0)->volume, 0.3) << "the first stream plays at it";
}

TEST_F(ManagerTest, MiddleClickTogglesTheCurrentChannelAndNothingBeforeOne) {
    auto manager = startedManager();
    ASSERT_TRUE(statusItem->onSecondaryActivate);
    statusItem->onSecondaryActivate();
    // Without running the queued work, a stream requested by the click would still be waiting and
    // the zero count below would prove nothing.
    executor->runAll();
    EXPECT_EQ(engine->count(), 0u) << "no channel was chosen: nothing to toggle";
    EXPECT_FALSE(manager->audioPlayer->currentChannel());

    findItem(menu(), "Beta")->activate();
    startStreams();
    statusItem->onSecondaryActivate();
    EXPECT_FALSE(manager->audioPlayer->isPlaying());
    EXPECT_EQ(describe(menu()).find("Beta*"), std::string::npos);
    statusItem->onSecondaryActivate();
    EXPECT_TRUE(manager->audioPlayer->isPlaying());
    EXPECT_NE(describe(menu()).find("Beta*"), std::string::npos);
    EXPECT_EQ(engine->count(), 1u) << "a toggle never opens a stream";
    EXPECT_EQ(analytics.events("Channel Played").size(), 1u) << "a toggle is no new play";
}

TEST_F(ManagerTest, TheTitleOnAirLeadsTheMenuAndJoinsTheToolTip) {
    auto manager = startedManager();
    findItem(menu(), "Alpha")->activate();
    startStreams();
    // Byte 0x96 is an en dash in Windows-1252 and is not valid UTF-8 by itself, so the menu can
    // only show the dash if the title was converted. The space after it also ends the hex escape.
    engine->player(0)->fireStreamTitle("Band \x96 Song");

    ASSERT_GE(menu().numberOfItems(), 2);
    auto line = menu().itemArray()[0];
    EXPECT_EQ(line->title(), "Band – Song");
    EXPECT_FALSE(line->isEnabled());
    EXPECT_TRUE(menu().itemArray()[1]->isSeparatorItem());
    EXPECT_EQ(statusItem->button()->toolTip(), "Alpha — Band – Song");
    EXPECT_EQ(statusItem->button()->title(), " Alpha") << "the label keeps the channel alone";

    findItem(menu(), "Alpha")->activate();  // paused: the title stays known
    EXPECT_EQ(statusItem->button()->toolTip(), "Alpha — Band – Song");
    EXPECT_EQ(statusItem->button()->toolTipTitle(), "Alpha \u2014 " + localizedString("paused"));

    // An empty title withdraws the one on air: the line and its separator go, and the first
    // channel is the top item again, even while paused.
    engine->player(0)->fireStreamTitle("");
    EXPECT_EQ(menu().itemArray()[0]->title(), "Alpha");
    EXPECT_EQ(statusItem->button()->toolTip(), "");
}

}  // namespace
}  // namespace kestrum::testing
