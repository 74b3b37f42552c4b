// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "core/analytics/analytics.h"
#include "core/menu/kestrum_manager.h"
#include "core/shell/application.h"
#include "core/shell/notifications.h"
#include "core/shell/radio_config.h"
#include "core/shell/status_item.h"
#include "core/shell/updater.h"

namespace kestrum {

// The application delegate of every radio app on the framework: at launch it creates
// the status item, obtains the menu-bar controller from createMenuManager (which an
// application may override), starts it and records the launch.
template <RadioAppConfig Config>
class RadioAppDelegate : public ApplicationDelegate {
  public:
    explicit RadioAppDelegate(Config config)
        : updaterController(startedUpdaterController()), config_(std::move(config)) {}
    RadioAppDelegate() = delete;

    void applicationDidFinishLaunching() override {
        statusItem_ = Service<StatusBar>::get()->statusItemWithLength(StatusBar::variableLength);
        menuManager = createMenuManager(statusItem_);
        menuManager->updaterController = updaterController;
        menuManager->start();
        Analytics::shared().appLaunched(config_.appName);
        if (auto notifications = Service<NotificationAuthorization>::get()) {
            notifications->requestAuthorization(NotificationAuthorization::optionAlert,
                                                [](bool) {});
        }
    }

    // Makes the menu-bar controller; called once, at launch. Never returns null.
    virtual std::shared_ptr<KestrumManager<Config>> createMenuManager(
        std::shared_ptr<StatusItem> statusItem) {
        return std::make_shared<KestrumManager<Config>>(std::move(statusItem), config_);
    }

    const std::shared_ptr<StatusItem>& statusItem() const { return statusItem_; }

    std::shared_ptr<KestrumManager<Config>> menuManager;
    const std::shared_ptr<UpdaterController> updaterController;

  private:
    static std::shared_ptr<UpdaterController> startedUpdaterController() {
        auto updater = Service<SoftwareUpdater>::get();
        return updater ? updater->startedController() : nullptr;
    }

    std::shared_ptr<StatusItem> statusItem_;
    const Config config_;
};

}  // namespace kestrum
