// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shell/application.h"
#include "tests/support/dbusmenu_reader.h"
#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/tray/tray_fixture.h"

namespace kestrum::testing {
namespace {

struct RecordingTarget : MenuTarget {
    std::vector<std::pair<std::string, long>> received;
    std::function<void()> onAction;
    void performAction(std::string_view action, MenuItem& sender) override {
        received.emplace_back(std::string(action), sender.tag());
        if (onAction) onAction();
    }
};

struct RecordingApplication : Application {
    int terminations = 0;
    void run() override {}
    void terminate() override { ++terminations; }
};

// A channel, a choice or a setting: an item that can carry a check.
std::shared_ptr<MenuItem> actionItem(const std::string& title, const std::string& action, long tag,
                                     const std::shared_ptr<MenuTarget>& target, int state = 0) {
    auto item = std::make_shared<MenuItem>(title, action, "");
    item->setTarget(target);
    item->setTag(tag);
    item->setCheckable(true);
    item->setState(state);
    return item;
}

class MenuExportTest : public TrayTest {
  protected:
    void SetUp() override {
        TrayTest::SetUp();
        Service<Application>::install(application_);
        item_ = makeRegisteredItem();
    }
    void TearDown() override {
        item_.reset();
        Service<Application>::install(nullptr);
        TrayTest::TearDown();
    }

    // Channels (one playing), a titled submenu, a label without action, quit.
    std::shared_ptr<Menu> sampleMenu() {
        auto menu = std::make_shared<Menu>();
        menu->addItem(actionItem("Radiožurnál", "channelSelected:", 0, target_, 1));
        menu->addItem(actionItem("Dvojka", "channelSelected:", 1, target_));
        menu->addItem(MenuItem::separatorItem());
        auto specialty = std::make_shared<MenuItem>("Specialty stations", "", "");
        auto submenu = std::make_shared<Menu>();
        submenu->addItem(actionItem("Jazz", "channelSelected:", 7, target_));
        submenu->addItem(actionItem("D-dur", "channelSelected:", 8, target_));
        specialty->setSubmenu(submenu);
        menu->addItem(specialty);
        menu->addItem(std::make_shared<MenuItem>("Loading channels…", "", ""));
        menu->addItem(actionItem("Rock_and_Pop", "channelSelected:", 9, target_));
        menu->addItem(MenuItem::separatorItem());
        menu->addItem(std::make_shared<MenuItem>("Quit", "terminate:", "q"));
        return menu;
    }

    DbusmenuLayout layout() {
        auto read = readDbusmenuLayout(panel_, itemBusName(), menuPath());
        EXPECT_TRUE(read);
        return read.value_or(DbusmenuLayout{});
    }

    int idOf(const std::string& label) {
        auto read = layout();
        const DbusmenuNode* node = read.root.find(label);
        EXPECT_TRUE(node) << label;
        return node ? node->id : -1;
    }

    std::shared_ptr<RecordingApplication> application_ = std::make_shared<RecordingApplication>();
    std::shared_ptr<RecordingTarget> target_ = std::make_shared<RecordingTarget>();
    std::shared_ptr<StatusItem> item_;
};

TEST_F(MenuExportTest, LayoutShowsLabelsSeparatorsSubmenusChecksAndDisabledItems) {
    item_->setMenu(sampleMenu());
    DbusmenuLayout read = layout();
    const auto& items = read.root.children;
    ASSERT_EQ(items.size(), 8u);

    EXPECT_EQ(items[0].label, "Radiožurnál");
    EXPECT_EQ(items[0].toggleType, "checkmark");
    EXPECT_EQ(items[0].toggleState, 1);
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].label, "Dvojka");
    EXPECT_EQ(items[1].toggleType, "checkmark");  // checkable before it is ever checked
    EXPECT_EQ(items[1].toggleState, 0);

    EXPECT_EQ(items[2].type, "separator");
    EXPECT_EQ(items[6].type, "separator");

    EXPECT_EQ(items[3].label, "Specialty stations");
    EXPECT_TRUE(items[3].enabled);  // opens its submenu
    EXPECT_EQ(items[3].childrenDisplay, "submenu");
    ASSERT_EQ(items[3].children.size(), 2u);
    EXPECT_EQ(items[3].children[0].label, "Jazz");
    EXPECT_EQ(items[3].children[1].label, "D-dur");

    EXPECT_EQ(items[4].label, "Loading channels…");
    EXPECT_FALSE(items[4].enabled);  // neither action nor submenu

    EXPECT_EQ(items[5].label, "Rock__and__Pop");  // underscores are not access keys

    EXPECT_EQ(items[7].label, "Quit");
    EXPECT_EQ(items[7].toggleType, "");  // nothing to check: a plain item
    // Its key equivalent is left out: hosts on libdbusmenu-gtk without an accelerator
    // group log criticals for any shortcut.
    EXPECT_TRUE(items[7].shortcut.empty());
}

TEST_F(MenuExportTest, ClickedRunsTheItemsActionWithItsTagOnTheMainLoop) {
    item_->setMenu(sampleMenu());
    for (auto [label, tag] : {std::pair{"Dvojka", 1L}, std::pair{"D-dur", 8L}}) {
        target_->received.clear();
        EXPECT_EQ(sendDbusmenuEvent(panel_, itemBusName(), menuPath(), idOf(label), "clicked"), "");
        ASSERT_TRUE(spinUntil([&] { return !target_->received.empty(); })) << label;
        EXPECT_EQ(target_->received,
                  (std::vector<std::pair<std::string, long>>{{"channelSelected:", tag}}));
    }

    // No target: the application answers terminate:.
    sendDbusmenuEvent(panel_, itemBusName(), menuPath(), idOf("Quit"), "clicked");
    ASSERT_TRUE(spinUntil([&] { return application_->terminations == 1; }));

    // Items that only show text or open a submenu do nothing when clicked; a hover
    // is no click.
    target_->received.clear();
    sendDbusmenuEvent(panel_, itemBusName(), menuPath(), idOf("Loading channels…"), "clicked");
    sendDbusmenuEvent(panel_, itemBusName(), menuPath(), idOf("Specialty stations"), "clicked");
    sendDbusmenuEvent(panel_, itemBusName(), menuPath(), idOf("Dvojka"), "hovered");
    sendDbusmenuEvent(panel_, itemBusName(), menuPath(), idOf("Jazz"), "clicked");
    ASSERT_TRUE(spinUntil([&] { return !target_->received.empty(); }));
    EXPECT_EQ(target_->received,
              (std::vector<std::pair<std::string, long>>{{"channelSelected:", 7}}));
}

TEST_F(MenuExportTest, AnActionMayInstallTheNextMenu) {
    int rebuilds = 0;
    target_->onAction = [&] {
        // What a player does on every choice: build and install a whole new menu.
        ++rebuilds;
        item_->setMenu(sampleMenu());
    };
    item_->setMenu(sampleMenu());
    for (int click = 1; click <= 3; ++click) {
        sendDbusmenuEvent(panel_, itemBusName(), menuPath(), idOf("Dvojka"), "clicked");
        ASSERT_TRUE(spinUntil([&] { return rebuilds == click; }));
    }
    EXPECT_EQ(layout().root.children.size(), 8u);
}

TEST_F(MenuExportTest, AChangedShapeIsOneLayoutUpdateUnderANewRevision) {
    item_->setMenu(sampleMenu());
    DbusmenuLayout first = layout();
    std::weak_ptr<MenuItem> oldItem = item_->menu()->itemArray()[0];
    int oldId = first.root.children.at(0).id;

    SignalRecorder layoutUpdated(panel_, "", "com.canonical.dbusmenu", "LayoutUpdated", menuPath());
    auto next = std::make_shared<Menu>();
    next->addItem(actionItem("Vltava", "channelSelected:", 2, target_));
    next->addItem(std::make_shared<MenuItem>("Quit", "terminate:", "q"));
    item_->setMenu(next);
    ASSERT_TRUE(spinUntil([&] { return layoutUpdated.count() >= 1; }));

    DbusmenuLayout second = layout();
    EXPECT_EQ(layoutUpdated.count(), 1u);  // one update for the whole tree
    guint32 revision = 0;
    gint32 parent = -1;
    g_variant_get(layoutUpdated.parameters(0), "(ui)", &revision, &parent);
    EXPECT_GT(revision, first.revision);
    EXPECT_EQ(second.revision, revision);
    EXPECT_EQ(parent, 0);
    ASSERT_EQ(second.root.children.size(), 2u);
    EXPECT_EQ(second.root.children[0].label, "Vltava");
    EXPECT_EQ(second.root.children[1].label, "Quit");

    // The old tree is gone, and with it the model items it held.
    EXPECT_TRUE(oldItem.expired());
    EXPECT_NE(sendDbusmenuEvent(panel_, itemBusName(), menuPath(), oldId, "clicked"), "");
}

// The channels and a shortcut slot of a player's menu in one state: which channel
// plays, what slot 1 is bound to, whether login is on.
std::shared_ptr<Menu> stateMenu(const std::shared_ptr<MenuTarget>& target, long playing,
                                const std::string& bound, bool login) {
    auto menu = std::make_shared<Menu>();
    menu->addItem(actionItem("Radiožurnál", "channelSelected:", 0, target, playing == 0));
    menu->addItem(actionItem("Dvojka", "channelSelected:", 1, target, playing == 1));
    menu->addItem(MenuItem::separatorItem());
    menu->addItem(actionItem("Launch at Login", "toggleLaunchAtLogin", 0, target, login));
    auto slot =
        std::make_shared<MenuItem>("Ctrl+Alt+1: " + (bound.empty() ? "None" : bound), "", "");
    auto entries = std::make_shared<Menu>();
    entries->addItem(actionItem("None", "assignShortcut:", 0, target, bound.empty()));
    entries->addItem(actionItem("Vltava", "assignShortcut:", 1, target, bound == "Vltava"));
    slot->setSubmenu(entries);
    auto shortcuts = std::make_shared<MenuItem>("Shortcuts", "", "");
    auto slots = std::make_shared<Menu>();
    slots->addItem(slot);
    shortcuts->setSubmenu(slots);
    menu->addItem(shortcuts);
    return menu;
}

std::vector<int> idsOf(const DbusmenuNode& node) {
    std::vector<int> ids{node.id};
    for (const auto& child : node.children) {
        auto below = idsOf(child);
        ids.insert(ids.end(), below.begin(), below.end());
    }
    return ids;
}

TEST_F(MenuExportTest, ItemsKeepTheirIdsWhileTheirPropertiesChange) {
    item_->setMenu(stateMenu(target_, 0, "", false));
    DbusmenuLayout before = layout();
    const DbusmenuNode& root = before.root;
    int radiozurnal = root.children.at(0).id, dvojka = root.children.at(1).id;
    int login = root.children.at(3).id;
    const DbusmenuNode& slot = root.children.at(4).children.at(0);
    int none = slot.children.at(0).id, vltava = slot.children.at(1).id;

    SignalRecorder properties(panel_, "", "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                              menuPath());
    SignalRecorder layouts(panel_, "", "com.canonical.dbusmenu", "LayoutUpdated", menuPath());
    // Three rebuilds in one main-loop turn: one export, of the last.
    auto other = std::make_shared<RecordingTarget>();
    item_->setMenu(stateMenu(target_, 1, "", false));
    item_->setMenu(stateMenu(target_, 0, "Vltava", true));
    item_->setMenu(stateMenu(other, 1, "Vltava", true));
    DbusmenuLayout after = layout();  // its reply follows every signal of the export

    EXPECT_EQ(idsOf(after.root), idsOf(before.root));
    EXPECT_EQ(after.revision, before.revision);
    EXPECT_EQ(layouts.count(), 0u);
    ASSERT_EQ(properties.count(), 1u);
    auto id = [](int n) { return std::to_string(n); };
    // Checkable items change only their check: hosts that fix an item's kind when they
    // load it (Plasma, LXQt) then show the check where it is.
    std::vector<std::string> expected{
        id(radiozurnal) + ":toggle-state=0", id(dvojka) + ":toggle-state=1",
        id(login) + ":toggle-state=1",       id(slot.id) + ":label='Ctrl+Alt+1: Vltava'",
        id(none) + ":toggle-state=0",        id(vltava) + ":toggle-state=1"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(describeItemsPropertiesUpdated(properties.parameters(0)), expected);
    EXPECT_EQ(after.root.children.at(0).toggleState, 0);
    EXPECT_EQ(after.root.children.at(0).toggleType, "checkmark");

    // A click on a kept id reaches the item of the menu installed last.
    EXPECT_EQ(sendDbusmenuEvent(panel_, itemBusName(), menuPath(), dvojka, "clicked"), "");
    ASSERT_TRUE(spinUntil([&] { return !other->received.empty(); }));
    EXPECT_EQ(other->received,
              (std::vector<std::pair<std::string, long>>{{"channelSelected:", 1}}));
    EXPECT_TRUE(target_->received.empty());
}

TEST_F(MenuExportTest, LayoutUpdatedNamesTheSmallestChangedItemAndThenTheRoot) {
    item_->setMenu(sampleMenu());
    DbusmenuLayout before = layout();
    const DbusmenuNode* specialty = before.root.find("Specialty stations");
    ASSERT_TRUE(specialty);

    SignalRecorder layouts(panel_, "", "com.canonical.dbusmenu", "LayoutUpdated", menuPath());
    auto menu = sampleMenu();
    menu->itemArray()[3]->submenu()->addItem(actionItem("Wave", "channelSelected:", 10, target_));
    item_->setMenu(menu);
    DbusmenuLayout after = layout();

    // The smallest item, then the root under the same revision for hosts that only
    // take a change when the whole menu is named.
    ASSERT_EQ(layouts.count(), 2u);
    guint32 revision = 0, rootRevision = 0;
    gint32 parent = -1, root = -1;
    g_variant_get(layouts.parameters(0), "(ui)", &revision, &parent);
    g_variant_get(layouts.parameters(1), "(ui)", &rootRevision, &root);
    EXPECT_EQ(parent, specialty->id);
    EXPECT_EQ(root, 0);
    EXPECT_EQ(rootRevision, revision);
    EXPECT_GT(revision, before.revision);
    EXPECT_EQ(after.revision, revision);
    const DbusmenuNode* grown = after.root.find("Specialty stations");
    ASSERT_TRUE(grown);
    ASSERT_EQ(grown->children.size(), 3u);
    EXPECT_EQ(grown->children[0].id, specialty->children[0].id);
    EXPECT_EQ(grown->children[1].id, specialty->children[1].id);
    EXPECT_EQ(grown->children[2].label, "Wave");

    // Changes under two different items name the item holding both.
    layouts.clear();
    auto shrunk = sampleMenu();
    shrunk->removeItemAtIndex(4);
    item_->setMenu(shrunk);
    layout();
    ASSERT_EQ(layouts.count(), 1u);
    g_variant_get(layouts.parameters(0), "(ui)", &revision, &parent);
    EXPECT_EQ(parent, 0);
    EXPECT_GT(revision, after.revision);
}

}  // namespace
}  // namespace kestrum::testing

namespace kestrum::testing {
namespace {

// Panels announce an opening menu with AboutToShow or with an "opened" event; either is
// the hint that lets slow preparations (the media engine) start before a choice.
TEST_F(TrayTest, OpeningTheMenuIsAnnounced) {
    int openings = 0;
    statusBar_->setMenuOpeningHandler([&] { ++openings; });
    auto item = makeRegisteredItem();
    auto menu = std::make_shared<Menu>();
    menu->addItem(std::make_shared<MenuItem>("Dvojka", "", ""));
    item->setMenu(menu);
    spinFor(std::chrono::milliseconds(50));

    std::string error;
    GVariant* reply = callAndWait(panel_, itemBusName(), menuPath(), "com.canonical.dbusmenu",
                                  "AboutToShow", g_variant_new("(i)", 0), &error);
    ASSERT_NE(reply, nullptr) << error;
    g_variant_unref(reply);
    EXPECT_TRUE(spinUntil([&] { return openings == 1; }));

    EXPECT_EQ(sendDbusmenuEvent(panel_, itemBusName(), menuPath(), 0, "opened"), "");
    EXPECT_TRUE(spinUntil([&] { return openings == 2; }));
}

// A method the menu does not have is refused as unknown, whichever way its name misses.
TEST_F(TrayTest, MethodsTheMenuDoesNotHaveAreUnknown) {
    auto item = makeRegisteredItem();
    for (const char* method : {"Explode", "getLayout", "AboutToShowGroupe"}) {
        std::string error;
        GVariant* reply = callAndWait(panel_, itemBusName(), menuPath(), "com.canonical.dbusmenu",
                                      method, g_variant_new("(i)", 0), &error);
        EXPECT_EQ(reply, nullptr) << method;
        if (reply) g_variant_unref(reply);
        EXPECT_NE(error.find("org.freedesktop.DBus.Error.UnknownMethod"), std::string::npos)
            << method << ": " << error;
    }
}

}  // namespace
}  // namespace kestrum::testing
