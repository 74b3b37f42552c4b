// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/shell/service.h"

namespace kestrum {

// What the framework asks of the operating system it runs on: where the user's cache
// is, what the system calls itself, and how a file is replaced safely. The framework
// never reads environment variables, the password database or system files itself.
class HostSystem {
  public:
    virtual ~HostSystem() = default;

    // The user's cache folder; empty when the user has none.
    virtual std::string userCacheDirectory() const = 0;
    // The user's music folder; empty when the user has none.
    virtual std::string userMusicDirectory() const { return {}; }
    // The operating system's name and version as people know it, e.g.
    // "Debian GNU/Linux 12 (bookworm)"; never empty.
    virtual std::string systemVersion() const = 0;
    // Replaces the file's content so that a reader sees either the old or the new
    // content, creating its folder when missing; false when refused, and then nothing
    // is left behind. Safe to call from any thread.
    virtual bool replaceFile(const std::string& path,
                             std::span<const std::uint8_t> content) const = 0;
};

}  // namespace kestrum
