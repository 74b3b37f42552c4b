// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/menu/manager_fixture.h"

namespace kestrum::testing {
namespace {

// What the desktop says about the shortcuts, later than the menu is built.

TEST_F(ManagerTest, SlotsAreDescribedByTheirChannelOnceLoadedAndWhenRebound) {
    auto manager = startedManager();
    EXPECT_EQ(hotkeyTarget->descriptions[0], "shortcut_unbound 1");
    EXPECT_EQ(hotkeyTarget->descriptions[4], "shortcut_unbound 5");

    auto beta = findItem(*findItem(menu(), "Ctrl+Alt+2: shortcut_none")->submenu(), "Beta");
    beta->activate();
    EXPECT_EQ(hotkeyTarget->descriptions[1], "shortcut_plays Beta");
    EXPECT_EQ(hotkeyTarget->descriptions[0], "shortcut_unbound 1");
}

TEST_F(ManagerTest, ReportedTriggersAndUnavailabilityReachTheShortcutsSubmenu) {
    config.state->failLoad = true;
    auto manager = startedManager();
    // The error menu has no shortcuts to update: a change leaves it alone.
    hotkeyTarget->available = false;
    ASSERT_TRUE(hotkeyTarget->changed);
    hotkeyTarget->changed();
    EXPECT_EQ(describe(menu()), "load_failed offline retry - quit");

    config.state->failLoad = false;
    findItem(menu(), "retry")->activate();
    executor->runAll();
    auto shortcuts = findItem(menu(), "shortcuts")->submenu();
    EXPECT_EQ(shortcuts->itemArray()[0]->title(), "shortcuts_unavailable");
    EXPECT_FALSE(shortcuts->itemArray()[0]->isEnabled());
    EXPECT_TRUE(shortcuts->itemArray()[1]->isSeparatorItem());

    hotkeyTarget->available = true;
    hotkeyTarget->triggers[2] = "Meta+F3";
    hotkeyTarget->changed();
    shortcuts = findItem(menu(), "shortcuts")->submenu();
    EXPECT_EQ(shortcuts->itemArray()[0]->title(), "Ctrl+Alt+1: shortcut_none");
    EXPECT_EQ(shortcuts->itemArray()[2]->title(), "Meta+F3: shortcut_none");
}

}  // namespace
}  // namespace kestrum::testing
