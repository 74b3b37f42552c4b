// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrum {

// The file name that stores a channel's picture: the identifier with every byte outside
// [A-Za-z0-9_-] percent-encoded (so no "/", no "..", no leading dot), then ".png".
// The empty identifier becomes "%.png". The same identifier gives the same name on
// every run, and different identifiers never share one.
std::string imageCacheFileName(const std::string& identifier);

// Where the channel pictures live: "ChannelImages" inside the application's folder in the
// user's cache folder (from the installed HostSystem), the folder named by the installed
// AppIdentity's application id, or "Kestrum" without one. Empty when there is no user
// cache folder: the pictures are then kept in memory only.
std::string defaultImageCacheDirectory();

}  // namespace kestrum
