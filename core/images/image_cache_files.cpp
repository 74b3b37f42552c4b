// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/images/image_cache_files.h"

#include "core/shell/app_identity.h"
#include "core/shell/host_system.h"

namespace kestrum {
namespace {

// Builds the path parts for pictures stored on disk: a file name from an identifier, and the
// folder from the installed services. It only composes strings and creates nothing, and an empty
// folder result means there is no place on disk.
bool keptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

std::string imageCacheFileName(const std::string& identifier) {
    // No other identifier gives this name, as an encoded byte puts two hex digits after its "%".
    if (identifier.empty()) return "%.png";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : identifier) {
        if (keptAsIs(c)) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            // High half first: "/" is 0x2F and becomes "%2F". A "%" in the identifier becomes
            // "%25", so it cannot pass for an escape.
            name += hex[c >> 4];
            name += hex[c & 0x0F];
        }
    }
    return name + ".png";
}

std::string defaultImageCacheDirectory() {
    auto host = Service<HostSystem>::get();
    const std::string userCache = host ? host->userCacheDirectory() : std::string();
    if (userCache.empty()) return {};
    auto identity = Service<AppIdentity>::get();
    const std::string application =
        identity && !identity->applicationId.empty() ? identity->applicationId : "Kestrum";
    return userCache + "/" + application + "/ChannelImages";
}

}  // namespace kestrum
