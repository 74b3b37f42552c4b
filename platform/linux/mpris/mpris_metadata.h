// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include <optional>
#include <string>

#include "core/playback/now_playing.h"

namespace kestrum::linux {

// What MPRIS clients see of the Now Playing information: a{sv} with mpris:trackid,
// xesam:title, xesam:artist (a list of one) and, when there is one, xesam:album. A live
// stream has no length. Empty before anything was published. Returns a new floating
// reference.
GVariant* mprisMetadata(const std::optional<NowPlayingInfo>& info,
                        const std::string& trackPathPrefix);

// "Playing", "Paused", or "Stopped" while no state was ever published.
const char* mprisPlaybackStatus(std::optional<PlaybackState> state);

// A GVariant string may only hold UTF-8; channel texts come from outside.
std::string validUtf8(const std::string& text);

}  // namespace kestrum::linux
