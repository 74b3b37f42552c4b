// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/files/linux_host_system.h"

#include <string_view>

#include "platform/linux/files/atomic_file.h"
#include "platform/linux/files/system_version.h"
#include "platform/linux/files/xdg_folders.h"
#include "platform/linux/files/xdg_user_dirs.h"

namespace kestrum::linux {

// Answers the framework's questions by handing them to the neighbouring helpers; the version is
// read once at construction, while the folders are looked up on each call.
LinuxHostSystem::LinuxHostSystem() : systemVersion_(systemVersionString()) {}

std::string LinuxHostSystem::userCacheDirectory() const {
    return xdgCacheHome().string();
}

std::string LinuxHostSystem::userMusicDirectory() const {
    return xdgUserDir("XDG_MUSIC_DIR", "Music").string();
}

bool LinuxHostSystem::replaceFile(const std::string& path,
                                  std::span<const std::uint8_t> content) const {
    // The bytes are viewed, not copied; the default permissions make the new file 0600, and the
    // failure reason is not requested.
    return writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

}  // namespace kestrum::linux
