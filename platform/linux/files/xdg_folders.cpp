// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/files/xdg_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrum::linux {
namespace {

// Finds the user's base folders, taking an environment variable only when it holds an absolute
// path. The XDG lookups share one helper, which otherwise appends a default to the home folder,
// itself taken from HOME or the password database. An empty path means unknown.
std::filesystem::path absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return value;
    return {};
}

std::filesystem::path xdgFolder(const char* variable, const char* underHome) {
    if (auto folder = absoluteVariable(variable); !folder.empty()) return folder;
    auto home = homeFolder();
    // Appending to an empty home would give the relative path .config, resolved against the
    // working directory.
    return home.empty() ? home : home / underHome;
}

}  // namespace

std::filesystem::path homeFolder() {
    if (auto home = absoluteVariable("HOME"); !home.empty()) return home;
    if (const passwd* user = ::getpwuid(::getuid());
        user && user->pw_dir && user->pw_dir[0] == '/') {
        return user->pw_dir;
    }
    return {};
}

std::filesystem::path xdgConfigHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path xdgCacheHome() {
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path xdgStateHome() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

}  // namespace kestrum::linux
