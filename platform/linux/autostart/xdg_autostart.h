// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "core/shell/login_item.h"

namespace kestrum::linux {

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<app-id>.desktop.
// Registered means the file exists and is not Hidden=true (a desktop's own way of
// switching an entry off).
class XdgAutostartLoginItem final : public LoginItemService {
  public:
    // command: the program and its arguments, started at login.
    XdgAutostartLoginItem(std::string applicationId, std::string displayName,
                          std::vector<std::string> command, std::string iconName = {});

    int status() const override;
    bool registerItem() override;
    bool unregisterItem() override;

    const std::string& entryPath() const { return path_; }

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart; empty without a home folder,
    // and then the login item is never enabled and cannot be.
    static std::string autostartDirectory();

  private:
    std::string displayName_;
    std::vector<std::string> command_;
    std::string iconName_;
    std::string path_;
};

}  // namespace kestrum::linux
