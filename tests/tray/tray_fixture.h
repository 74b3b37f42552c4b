// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/shell/status_item.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "tests/support/status_notifier_watcher_double.h"

namespace kestrum::testing {

// The address of the private session bus every test of this program shares: GIO makes
// its session bus connection (used by the tray and by libdbusmenu) once per process.
const std::string& trayBusAddress();

// A desktop for one tray test: the panel's watcher (already running) and the panel's
// own connection for reading items and menus, as another process would.
class TrayTest : public ::testing::Test {
  protected:
    static constexpr const char* displayName = "Pelio Test";
    static constexpr const char* applicationId = "cz.pelio.TrayTest";

    void SetUp() override;
    void TearDown() override;

    // A new status item, once the watcher has its registration.
    std::shared_ptr<StatusItem> makeRegisteredItem();
    // Where the item of the last registration lives.
    const std::string& itemBusName() const { return itemBusName_; }
    std::string menuPath();

    // A property of the item's org.kde.StatusNotifierItem (caller unrefs), or null.
    GVariant* itemProperty(const std::string& name);
    std::string itemStringProperty(const std::string& name);

    std::unique_ptr<linux::TrayStatusBar> statusBar_;
    std::unique_ptr<StatusNotifierWatcherDouble> watcher_;
    GDBusConnection* panel_ = nullptr;
    std::string itemBusName_;
};

}  // namespace kestrum::testing
