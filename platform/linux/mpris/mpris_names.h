// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace kestrum::linux {

// One element of a D-Bus object path made from arbitrary text. Letters and digits stay;
// every other byte (the underscore too) becomes "_" and two hex digits, so different
// texts never share an element. The empty text becomes "_".
std::string escapeObjectPathElement(std::string_view text);

// The well-known bus name desktop media clients look for: "org.mpris.MediaPlayer2."
// followed by the short name, with anything a bus name element cannot hold replaced.
std::string mprisBusName(std::string_view shortName);

// Where the track ids of an application live: one path element per part of its
// reverse-DNS id, then "Track". Track ids must not lie under /org/mpris.
std::string mprisTrackPathPrefix(std::string_view applicationId);

// The track id of one item under the prefix above.
std::string mprisTrackId(std::string_view prefix, std::string_view itemId);

}  // namespace kestrum::linux
