// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/menu/manager_fixture.h"

namespace kestrum::testing {
namespace {

// The fixed tail every channel menu ends with (no updater controller on this desktop);
// the titles heard are listed only when their submenu opens.
const std::string kShortcuts =
    "shortcuts[Ctrl+Alt+1: shortcut_none[shortcut_none* - Alpha Beta Gamma Delta] "
    "Ctrl+Alt+2: shortcut_none[shortcut_none* - Alpha Beta Gamma Delta] "
    "Ctrl+Alt+3: shortcut_none[shortcut_none* - Alpha Beta Gamma Delta] "
    "Ctrl+Alt+4: shortcut_none[shortcut_none* - Alpha Beta Gamma Delta] "
    "Ctrl+Alt+5: shortcut_none[shortcut_none* - Alpha Beta Gamma Delta]]";
// Written as describe prints it: text keys serve as titles, with an argument after a space, as in
// "sleep_timer_minutes 15". The star means that no timer runs at start.
const std::string kSleepTimer =
    "sleep_timer[sleep_timer_off* sleep_timer_minutes 15 sleep_timer_minutes 30 "
    "sleep_timer_minutes 45 sleep_timer_minutes 60 sleep_timer_minutes 90]";
// The listening tools between the channels and the settings.
const std::string kTools =
    kSleepTimer + " recently_played[recently_played_empty - recently_played_clear] save_recent";
// Only keeping awake is checked, so it is the one option of these that is on when nothing has been
// stored.
const std::string kOptions = "options[play_at_start notify_on_new_title keep_awake_while_playing*]";
// Joins the strings above, which have to be declared first because they are initialised in the
// order they are written. It opens with its own separator, so an expected menu puts only the
// channels and a space before it.
const std::string kTail =
    "- " + kTools + " - launch_at_login " + kShortcuts + " " + kOptions + " - quit";

TEST_F(ManagerTest, SectionsSeparatorsAndTheFixedTail) {
    using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        const char* name;
        Sections sections;
        std::string expected;
    };
    // An untitled section is followed by a separator unless it is the last, where the one opening
    // the tail does that work. Titled sections become submenus and add none. The last row needs
    // one empty untitled section, since an empty list would make the configuration show every
    // channel.
    const Case cases[] = {
        {"untitled then two titled",
         {{"", {"a", "b"}}, {"Music", {"c"}}, {"Talk", {"d"}}},
         "Alpha Beta - Music[Gamma] Talk[Delta] " + kTail},
        {"last section untitled loses its separator",
         {{"Music", {"c"}}, {"", {"a", "b"}}},
         "Music[Gamma] Alpha Beta " + kTail},
        {"two untitled, the second empty", {{"", {"a"}}, {"", {}}}, "Alpha - " + kTail},
        {"titled and empty gives an empty submenu",
         {{"", {"a"}}, {"Empty", {}}},
         "Alpha - Empty[] " + kTail},
        {"no sections", {{"", {}}}, kTail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.state->sections = c.sections;
        // Each row gets a new manager on the same status item, started after the sections are set,
        // because the menu is laid out when the load ends.
        auto manager = startedManager();
        EXPECT_EQ(describe(menu()), c.expected);
    }
}

TEST_F(ManagerTest, ItemActionsKeysAndTags) {
    // The id "a" now stands at positions 0 and 4 of the table, which lets the test see which of
    // them an item carries.
    config.state->table.push_back({"a", "Alpha again"});  // a duplicate identifier
    // "zz" is not in the table, so the configuration makes up a channel for it. The menu is then
    // Alpha, Beta, Unlisted zz, a separator and More, which puts the submenu at index 4.
    config.state->sections = {{"", {"a", "b", "zz"}}, {"More", {"c", "a"}}};
    auto manager = startedManager();
    const auto& items = menu().itemArray();
    EXPECT_EQ(items[0]->action(), "channelSelected:");
    EXPECT_EQ(items[0]->tag(), 0);
    EXPECT_EQ(items[1]->tag(), 1);
    // Alpha has the same tag, so a tag of 0 does not by itself say which channel an item stands
    // for.
    EXPECT_EQ(items[2]->tag(), 0) << "an identifier not in the list";
    EXPECT_TRUE(items[0]->hasCommand());
    const auto& more = items[4]->submenu()->itemArray();
    // Tags count positions in the whole channel table, not in the section: Gamma is first in its
    // submenu but third in the table.
    EXPECT_EQ(more[0]->tag(), 2);
    EXPECT_EQ(more[1]->tag(), 0) << "a repeated identifier carries the first position";
    EXPECT_FALSE(items[4]->isEnabled() && !items[4]->submenu());

    auto login = findItem(menu(), "launch_at_login");
    EXPECT_EQ(login->action(), "toggleLaunchAtLogin");
    auto quit = menu().itemArray().back();
    EXPECT_EQ(quit->action(), "terminate:");
    EXPECT_EQ(quit->keyEquivalent(), "q");
    EXPECT_FALSE(quit->hasTarget()) << "quit goes to the application";
    EXPECT_EQ(findItem(menu(), "check_for_updates"), nullptr);
}

TEST_F(ManagerTest, ShortcutSlotsShowTheirBindingAndCarryTags) {
    // Slot 0 is empty, slot 1 names an id that is not in the table and slot 2 is bound to Delta.
    defaults->setArray("hotkeyChannels", {std::string(""), std::string("zz"), std::string("d")});
    auto manager = startedManager();
    auto shortcuts = findItem(menu(), "shortcuts")->submenu();
    const auto& slots = shortcuts->itemArray();
    ASSERT_EQ(slots.size(), 5u);

    EXPECT_EQ(slots[1]->title(), "Ctrl+Alt+2: shortcut_none")
        << "bound to an identifier no channel has";
    // Nothing is checked here, not even the none entry, although the title reads as unbound. A
    // slot that is really empty has that entry checked.
    EXPECT_EQ(describe(*slots[1]->submenu()), "shortcut_none - Alpha Beta Gamma Delta");

    EXPECT_EQ(slots[2]->title(), "Ctrl+Alt+3: Delta");
    // None and a separator come first, so a channel's index is its tag plus 2: Delta has tag 3 and
    // stands at 5.
    const auto& entries = slots[2]->submenu()->itemArray();
    EXPECT_EQ(entries[0]->identifier(), "none");
    EXPECT_EQ(entries[0]->state(), 0);
    EXPECT_EQ(entries[5]->tag(), 3) << "the channel's position, as in the main menu";
    EXPECT_EQ(entries[5]->state(), 1);
    EXPECT_EQ(entries[5]->action(), "assignShortcut:");
    EXPECT_EQ(describe(*slots[2]->submenu()), "shortcut_none - Alpha Beta Gamma Delta*");
}

TEST_F(ManagerTest, CheckMarkFollowsPlayingState) {
    // The twin shares Alpha's id, but the configuration takes the first match, so both sections
    // show an item titled "Alpha".
    config.state->table.push_back({"a", "Alpha twin"});
    config.state->sections = {{"", {"a", "b"}}, {"Twins", {"a"}}};
    auto manager = startedManager();
    menu().itemArray()[0]->activate();
    EXPECT_EQ(describe(menu()).substr(0, 12), "Alpha* Beta ") << "checked while it connects";
    startStreams();
    const std::string twinsPlaying =
        std::string("Twins") + RadioMenuController::playingSectionMarker;
    // The 23 characters are 14 for "Alpha* Beta - " and 9 for "[Alpha*] "; the section title and
    // its marker are added by their own length.
    EXPECT_EQ(describe(menu()).substr(0, 23 + twinsPlaying.size()),
              "Alpha* Beta - " + twinsPlaying + "[Alpha*] ")
        << "rebuilt once the stream has begun; both items of the identifier checked, and the "
           "section that holds one says so";
    menu().itemArray()[0]->activate();  // pause
    // A pause takes both check marks away, and the section loses its playing marker too.
    EXPECT_EQ(describe(menu()).substr(0, 25), "Alpha Beta - Twins[Alpha]");
    menu().itemArray()[0]->activate();  // resume
    EXPECT_EQ(describe(menu()).substr(0, 12), "Alpha* Beta ");
}

// Counts only the update action, so another action sent to this controller by mistake would leave
// the count at zero.
struct UpdaterStub : UpdaterController {
    int checks = 0;
    void performAction(std::string_view action, MenuItem&) override {
        if (action == checkForUpdatesAction) ++checks;
    }
};

// Uses the two menu hooks: one adds an item of its own, the other notes each channel item it is
// given.
struct CustomManager : KestrumManager<TestConfig> {
    using KestrumManager::KestrumManager;
    void addCustomMenuItems(Menu& menu) override {
        menu.addItem(std::make_shared<MenuItem>("Custom", "", ""));
    }
    void decorateMenuItem(MenuItem& item, const TestChannel& channel) override {
        // Records the tag as well, which shows that the item already has its position when the
        // hook gets it.
        decorated.push_back(channel.id + ":" + std::to_string(item.tag()));
    }
    std::vector<std::string> decorated;
};

TEST_F(ManagerTest, HooksAndTheUpdateItem) {
    config.state->sections = {{"", {"a"}}};
    auto manager = std::make_shared<CustomManager>(statusItem, config);
    auto updater = std::make_shared<UpdaterStub>();
    // Set before start, because the update item is added only to menus built while a controller is
    // present.
    manager->updaterController = updater;
    manager->start();
    executor->runAll();
    // The custom item follows the channels, ahead of the separator that opens the tail, and the
    // update item stands between the options and the separator before quit.
    EXPECT_EQ(describe(menu()), "Alpha Custom - " + kTools + " - launch_at_login " + kShortcuts +
                                    " " + kOptions + " check_for_updates - quit");
    // A single entry shows that the hook is called for the item in the channel list and not for
    // the entries with the same name under the shortcut slots.
    EXPECT_EQ(manager->decorated, std::vector<std::string>{"a:0"});
    findItem(menu(), "check_for_updates")->activate();
    EXPECT_EQ(updater->checks, 1);
}

}  // namespace
}  // namespace kestrum::testing
