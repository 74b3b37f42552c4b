// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace kestrum::linux {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path (the
// base directory rules say to ignore a relative one), else ~/.config. Empty when not
// even a home folder is known.
std::filesystem::path xdgConfigHome();

}  // namespace kestrum::linux
