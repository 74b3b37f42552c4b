// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/files/xdg_user_dirs.h"

#include <fstream>
#include <string>

#include "platform/linux/files/xdg_folders.h"

namespace kestrum::linux {

std::filesystem::path userDirFromLine(std::string_view line, std::string_view key,
                                      const std::filesystem::path& home) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key)) return {};
    line.remove_prefix(key.size());
    if (!line.starts_with("=\"")) return {};
    line.remove_prefix(2);
    auto close = line.find('"');
    if (close == std::string_view::npos) return {};
    std::string_view value = line.substr(0, close);
    // The format allows no escapes beyond quoting and "$HOME"; anything else is not read
    // as a folder, so a value can never lead outside where it says.
    if (value.find('\\') != std::string_view::npos) return {};
    std::filesystem::path folder;
    if (value.starts_with("$HOME")) {
        if (home.empty()) return {};
        std::string_view rest = value.substr(5);
        if (!rest.empty() && rest.front() != '/') return {};
        folder = home.string() + std::string(rest);
    } else if (value.starts_with("/")) {
        folder = std::string(value);
    } else {
        return {};
    }
    // "$HOME/" alone means the home folder itself, which the desktop treats as unset.
    if (folder.lexically_normal() == home.lexically_normal() ||
        folder.lexically_normal() == (home / "").lexically_normal())
        return {};
    return folder.lexically_normal();
}

std::filesystem::path xdgUserDir(std::string_view key, std::string_view fallbackUnderHome) {
    auto home = homeFolder();
    if (auto config = xdgConfigHome(); !config.empty()) {
        std::ifstream file(config / "user-dirs.dirs");
        std::string line;
        std::filesystem::path found;
        // The last line for the key wins, as in the desktop's own reader.
        while (std::getline(file, line)) {
            if (auto folder = userDirFromLine(line, key, home); !folder.empty()) found = folder;
        }
        if (!found.empty()) return found;
    }
    return home.empty() ? home : home / std::string(fallbackUnderHome);
}

}  // namespace kestrum::linux
