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

TEST_F(ManagerTest, SlotTitlesNameOnlyKeysKnownToPressThem) {
    auto manager = startedManager();
    auto titles = [&] {
        std::vector<std::string> shown;
        for (const auto& item : findItem(menu(), "shortcuts")->submenu()->itemArray())
            shown.push_back(item->isSeparatorItem() ? "-" : item->title());
        return shown;
    };
    auto assignAll = [&](HotkeyAssignment assignment) {
        for (std::uint32_t slot = 0; slot < 5; ++slot) hotkeyTarget->assignments[slot] = assignment;
    };
    // A trigger left over from an earlier answer names no keys once the slot is unassigned.
    hotkeyTarget->triggers[0] = "Ctrl+Alt+1";

    // While the desktop is asked, the slots go by number and nothing is claimed yet.
    assignAll(HotkeyAssignment::awaited);
    hotkeyTarget->changed();
    EXPECT_EQ(titles()[0], "shortcut_slot 1: shortcut_none");
    EXPECT_EQ(titles().size(), 5u);

    // It bound keys to slot 3 only.
    assignAll(HotkeyAssignment::unassigned);
    hotkeyTarget->assignments[2] = HotkeyAssignment::reported;
    hotkeyTarget->triggers[2] = "Meta+F3";
    hotkeyTarget->changed();
    EXPECT_EQ(titles(), (std::vector<std::string>{
                            "shortcut_slot 1: shortcut_none", "shortcut_slot 2: shortcut_none",
                            "Meta+F3: shortcut_none", "shortcut_slot 4: shortcut_none",
                            "shortcut_slot 5: shortcut_none"}));

    // It bound none: the submenu says so first, and still offers the bindings.
    hotkeyTarget->assignments[2] = HotkeyAssignment::unassigned;
    hotkeyTarget->changed();
    auto shortcuts = findItem(menu(), "shortcuts")->submenu();
    EXPECT_EQ(titles()[0], "shortcuts_unassigned");
    EXPECT_FALSE(shortcuts->itemArray()[0]->isEnabled());
    EXPECT_EQ(titles()[1], "-");
    EXPECT_EQ(titles()[4], "shortcut_slot 3: shortcut_none");
    EXPECT_NE(findItem(*shortcuts->itemArray()[2]->submenu(), "Beta"), nullptr);
}

}  // namespace
}  // namespace kestrum::testing
