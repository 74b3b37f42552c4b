// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace kestrum::linux {

// The user's home folder: $HOME when it is an absolute path, else the password
// database's entry for the user. Empty when neither knows one.
std::filesystem::path homeFolder();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path (the
// base directory rules say to ignore a relative one), else ~/.config. Empty when not
// even a home folder is known; callers then store nothing rather than guess a folder.
std::filesystem::path xdgConfigHome();

// The user's cache folder: $XDG_CACHE_HOME when absolute, else ~/.cache; empty as above.
std::filesystem::path xdgCacheHome();

// The user's state folder, for what a program learns and should keep but is neither a
// setting nor re-creatable: $XDG_STATE_HOME when absolute, else ~/.local/state; empty as
// above.
std::filesystem::path xdgStateHome();

}  // namespace kestrum::linux
