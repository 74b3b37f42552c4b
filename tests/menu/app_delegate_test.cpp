// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/radio_app_delegate.h"
#include "tests/menu/manager_fixture.h"

namespace kestrum::testing {
namespace {

// Runs the application delegate through its launch against fakes: a status bar that hands out a
// prepared item and notes the lengths asked for, an updater, and a delegate that builds its own
// type of manager. Services are installed before the delegate is constructed, because its updater
// controller already exists before the launch. The launch leaves the channel load queued on the
// executor, so a test can look at the menu both before and after running that queue.
struct FakeStatusBar : StatusBar {
    std::shared_ptr<StatusItem> item;
    std::vector<double> lengths;
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override {
        lengths.push_back(length);
        return item;
    }
};

// Adds nothing but a distinct type, so that a cast can tell which factory made the manager.
struct OwnManager : KestrumManager<TestConfig> {
    using KestrumManager::KestrumManager;
};

struct OwnDelegate : RadioAppDelegate<TestConfig> {
    using RadioAppDelegate::RadioAppDelegate;
    std::shared_ptr<KestrumManager<TestConfig>> createMenuManager(
        std::shared_ptr<StatusItem> item) override {
        ++created;
        // Dereferences configCopy, so a test has to set it before launching.
        return std::make_shared<OwnManager>(std::move(item), TestConfig{*configCopy});
    }
    int created = 0;
    std::shared_ptr<TestConfig> configCopy;
};

// Ignores the menu's actions; it is enough for these tests that a controller exists.
struct SilentUpdater : UpdaterController {
    void performAction(std::string_view, MenuItem&) override {}
};

struct StartedUpdater : SoftwareUpdater {
    std::shared_ptr<UpdaterController> startedController() override {
        return std::make_shared<SilentUpdater>();
    }
};

TEST_F(ManagerTest, LaunchMakesTheItemStartsTheOverriddenManagerAndRecordsTheLaunch) {
    auto bar = std::make_shared<FakeStatusBar>();
    bar->item = statusItem;
    ScopedService<StatusBar> statusBarService(bar);

    OwnDelegate delegate(config);
    delegate.configCopy = std::make_shared<TestConfig>(config);
    EXPECT_EQ(delegate.updaterController, nullptr)
        << "no software-update framework on this desktop";
    delegate.applicationDidFinishLaunching();

    // Comparing the whole list also proves that just one item was asked for.
    EXPECT_EQ(bar->lengths, std::vector<double>{StatusBar::variableLength});
    EXPECT_EQ(delegate.created, 1);
    ASSERT_TRUE(std::dynamic_pointer_cast<OwnManager>(delegate.menuManager));
    EXPECT_EQ(delegate.statusItem(), statusItem);
    // The launch is recorded once the loading menu shows and the load has begun, not after it.
    auto launches = analytics.events("App Launched");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].props.at("app"), "Test Radio");
    EXPECT_EQ(describe(menu()), "loading_channels");
    EXPECT_EQ(executor->pendingBackground(), 1u);
    executor->runAll();
    EXPECT_EQ(describe(menu()).substr(0, 5), "Alpha");
}

TEST_F(ManagerTest, AnUpdaterControllerReachesTheManager) {
    auto updater = std::make_shared<StartedUpdater>();
    ScopedService<SoftwareUpdater> softwareUpdaterService(updater);
    auto bar = std::make_shared<FakeStatusBar>();
    bar->item = statusItem;
    ScopedService<StatusBar> statusBarService(bar);
    RadioAppDelegate<TestConfig> delegate(config);
    ASSERT_NE(delegate.updaterController, nullptr) << "exists before launching has finished";
    delegate.applicationDidFinishLaunching();
    // Each call to startedController makes a new object, so equal pointers prove that the manager
    // got the delegate's own controller.
    EXPECT_EQ(delegate.menuManager->updaterController, delegate.updaterController);
    executor->runAll();
    EXPECT_NE(findItem(menu(), "check_for_updates"), nullptr);
}

}  // namespace
}  // namespace kestrum::testing
