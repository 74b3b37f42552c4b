// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/images/image_cache_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/shell/app_identity.h"

namespace kestrum {
namespace {

bool keptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string userCacheDirectory() {
    // A relative XDG_CACHE_HOME is invalid and must be ignored.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') return cache;
    return homeDirectory() + "/.cache";
}

}  // namespace

std::string imageCacheFileName(const std::string& identifier) {
    if (identifier.empty()) return "%.png";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : identifier) {
        if (keptAsIs(c)) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 0x0F];
        }
    }
    return name + ".png";
}

std::string defaultImageCacheDirectory() {
    auto identity = Service<AppIdentity>::get();
    const std::string application =
        identity && !identity->applicationId.empty() ? identity->applicationId : "Kestrum";
    return userCacheDirectory() + "/" + application + "/ChannelImages";
}

}  // namespace kestrum
