// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/shell/status_item.h"

namespace kestrum::linux {

// The desktop's status bar: every status item becomes a StatusNotifierItem with a
// dbusmenu on the session bus, shown by the panel's tray for as long as the item is
// held. The item's id is the application id of Service<AppIdentity> (read when an item
// is made); displayName is its title and tooltip while it shows no title. Main thread only.
class TrayStatusBar final : public StatusBar {
  public:
    explicit TrayStatusBar(std::string displayName);

    // Called whenever a panel is about to show an item's menu: a hint that the user may
    // choose something soon, so slow preparations can start.
    void setMenuOpeningHandler(std::function<void()> handler) { menuOpening_ = std::move(handler); }
    // Called each time a panel's tray has taken an item in (also after a panel restart):
    // the item is on screen, and work put off until then may start.
    void setItemShownHandler(std::function<void()> handler) { itemShown_ = std::move(handler); }

    // The length is ignored: tray items are as wide as their content.
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;

  private:
    std::string displayName_;
    std::function<void()> menuOpening_;
    std::function<void()> itemShown_;
};

}  // namespace kestrum::linux
