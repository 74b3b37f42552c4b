// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell/application.h"
#include "core/shell/menu.h"
#include "core/shell/status_item.h"

namespace kestrum {
namespace {

// Drives the menu and status item models without a desktop and checks where their events land. An
// activated item sends its action to its own target, or to the installed Application when it was
// given none; a status item reports its changes to an observer. The doubles here only record or
// count what reaches them.
struct RecordingTarget : MenuTarget {
    std::vector<std::pair<std::string, long>> received;
    void performAction(std::string_view action, MenuItem& sender) override {
        received.emplace_back(std::string(action), sender.tag());
    }
};

// Counts the request to terminate, so the test process goes on.
struct RecordingApplication : Application {
    int terminations = 0;
    void run() override {}
    void terminate() override { ++terminations; }
};

TEST(MenuModel, ItemsKeepOrderAndRemoveByPosition) {
    Menu menu;
    menu.addItem(std::make_shared<MenuItem>("One", "", ""));
    menu.addItem(MenuItem::separatorItem());
    menu.addItem(std::make_shared<MenuItem>("Two", "", ""));
    // Separators count as positions: index 1 is the separator, and "Two" moves from 2 to 1.
    menu.removeItemAtIndex(1);
    menu.removeItemAtIndex(7);  // beyond the list: nothing happens
    ASSERT_EQ(menu.numberOfItems(), 2u);
    EXPECT_EQ(menu.itemArray()[0]->title(), "One");
    EXPECT_EQ(menu.itemArray()[1]->title(), "Two");
    EXPECT_TRUE(MenuItem::separatorItem()->isSeparatorItem());
}

TEST(MenuModel, ActivationReachesTargetOrApplication) {
    auto app = std::make_shared<RecordingApplication>();
    ScopedService<Application> applicationService(app);
    auto target = std::make_shared<RecordingTarget>();

    // With a target set, the action's name and the sender's tag arrive there together.
    MenuItem channel("Vltava", "channelSelected:", "");
    channel.setTarget(target);
    channel.setTag(2);
    channel.activate();

    // No target is set, so "terminate:" goes to the application service.
    MenuItem quit("Quit", "terminate:", "q");
    quit.activate();

    // An empty action leaves nothing to send, and the item shows as disabled.
    MenuItem label("Loading", "", "");
    label.activate();
    EXPECT_FALSE(label.isEnabled());

    MenuItem orphan("Gone", "retryLoad", "");
    {
        // The block's end drops the test's only reference to this target.
        auto shortLived = std::make_shared<RecordingTarget>();
        orphan.setTarget(shortLived);
    }
    orphan.activate();  // its target is gone: nothing, and not the application either

    // One entry from four activations: the other three did not stray to this target.
    ASSERT_EQ(target->received.size(), 1u);
    EXPECT_EQ(target->received[0], (std::pair<std::string, long>{"channelSelected:", 2}));
    EXPECT_EQ(app->terminations, 1);
}

// One counter per callback, so a change reported as the wrong kind shows up.
struct CountingObserver : StatusItemObserver {
    int images = 0, titles = 0, menus = 0;
    void statusItemImageChanged() override { ++images; }
    void statusItemTitleChanged() override { ++titles; }
    void statusItemMenuChanged() override { ++menus; }
};

TEST(StatusItemModel, TellsItsObserverOfEveryChange) {
    auto observer = std::make_shared<CountingObserver>();
    StatusItem item(observer);
    ASSERT_NE(item.button(), nullptr);
    item.button()->setImage(Image{{10, 10}, {}, false});
    item.button()->setTitle(" Vltava");
    // The observer has no callback for fonts, and the counts of one below show that this is not
    // reported as another change.
    item.button()->setFont(Font::systemFont(Font::smallSystemFontSize));
    item.setMenu(std::make_shared<Menu>());
    EXPECT_EQ(observer->images, 1);
    EXPECT_EQ(observer->titles, 1);
    EXPECT_EQ(observer->menus, 1);
    EXPECT_EQ(item.button()->font()->pointSize, Font::smallSystemFontSize);

    // Made without a button, so button() is null and has to be checked before use.
    StatusItem buttonless({}, false);
    EXPECT_EQ(buttonless.button(), nullptr);
}

}  // namespace
}  // namespace kestrum
