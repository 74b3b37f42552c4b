// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/dbusmenu_reader.h"
#include "tests/support/desktop_env.h"
#include "tests/support/status_notifier_watcher_double.h"

namespace kestrum::testing {

// The test plays the whole desktop for one real application process: a private session
// bus with a tray watcher, an X server, and fresh settings, cache and state folders. The
// application is started from build/bin and driven the way a panel and a user would.
class DesktopHarness : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts build/bin/<program> (or the program at an absolute path) with the arguments,
    // in English unless told otherwise, with extra environment entries ("NAME=value");
    // waits until its tray item registers.
    void launch(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& language = "en", const std::vector<std::string>& extraEnv = {});

    // The exported menu as a panel reads it now.
    DbusmenuLayout layout();
    // Waits until an item with the label exists in the menu and clicks it.
    void click(const std::string& label);
    // Waits until the item with the label shows (or no longer shows) a check mark.
    bool waitForCheck(const std::string& label, bool checked);
    // Waits until the menu has an item with the label.
    bool waitForLabel(const std::string& label);

    std::string itemProperty(const std::string& name);
    // The item's tooltip as hosts show it: the heading (the channel, and its state when not
    // plainly playing) and the text line under it.
    std::string toolTipHeading() { return toolTipPart(2); }
    std::string toolTipText() { return toolTipPart(3); }
    // Runs a command with the desktop's environment, keeping the main loop going.
    std::string run(const std::vector<std::string>& argv, int* status = nullptr);

    std::string configHome() const { return config_.path(); }
    std::string cacheHome() const { return cache_.path(); }
    std::string stateHome() const { return state_.path(); }

    std::string toolTipPart(int index);

    std::unique_ptr<PrivateSessionBus> bus_;
    std::unique_ptr<XvfbDisplay> display_;
    std::unique_ptr<StatusNotifierWatcherDouble> watcher_;
    GDBusConnection* panel_ = nullptr;
    TemporaryDirectory config_;
    TemporaryDirectory cache_;
    TemporaryDirectory state_;
    ChildProcess app_;
    std::string itemBusName_;
    std::string menuPath_;
};

}  // namespace kestrum::testing
