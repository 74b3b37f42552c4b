// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/defaults/xdg_config_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrum::linux {

// Takes the first absolute path found, from the environment before the password database, without
// checking that the folder exists.
std::filesystem::path xdgConfigHome() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME");
        configHome && configHome[0] == '/') {
        return configHome;
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return std::filesystem::path(home) / ".config";
    }
    // Reached when HOME is unset, empty or relative; the record is in static storage, so its path
    // is copied at once.
    if (const passwd* user = ::getpwuid(::getuid());
        user && user->pw_dir && user->pw_dir[0] == '/') {
        return std::filesystem::path(user->pw_dir) / ".config";
    }
    return {};
}

}  // namespace kestrum::linux
