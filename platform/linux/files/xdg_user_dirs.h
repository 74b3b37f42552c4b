// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrum::linux {

// The folder the user's user-dirs.dirs (in the configuration folder) names for the key
// ("XDG_MUSIC_DIR"), when it names an absolute one or one under $HOME; else the home
// folder's subfolder (~/Music). Empty when no home folder is known.
std::filesystem::path xdgUserDir(std::string_view key, std::string_view fallbackUnderHome);

// The line's folder for the key, "$HOME/..." expanded; empty when the line does not
// name one in the file's format (KEY="$HOME/Music" or KEY="/absolute").
std::filesystem::path userDirFromLine(std::string_view line, std::string_view key,
                                      const std::filesystem::path& home);

}  // namespace kestrum::linux
