// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/shell/host_system.h"

namespace kestrum::linux {

// The framework's view of this Linux system: the XDG cache folder, os-release's name
// (read once) and the careful atomic write of atomic_file.h.
class LinuxHostSystem final : public HostSystem {
  public:
    LinuxHostSystem();

    std::string userCacheDirectory() const override;
    // $XDG_MUSIC_DIR from user-dirs.dirs, else ~/Music.
    std::string userMusicDirectory() const override;
    std::string systemVersion() const override { return systemVersion_; }
    bool replaceFile(const std::string& path, std::span<const std::uint8_t> content) const override;

  private:
    std::string systemVersion_;
};

}  // namespace kestrum::linux
