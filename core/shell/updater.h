// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "core/shell/menu.h"
#include "core/shell/service.h"

namespace kestrum {

// A software-update framework's controller: created already running, it answers the
// menu action "checkForUpdates:".
class UpdaterController : public MenuTarget {
  public:
    static constexpr const char* checkForUpdatesAction = "checkForUpdates:";
};

// Makes the updater controller of a desktop that has a software-update framework.
// Desktops whose updates come from the distribution install none.
class SoftwareUpdater {
  public:
    virtual ~SoftwareUpdater() = default;
    virtual std::shared_ptr<UpdaterController> startedController() = 0;
};

}  // namespace kestrum
