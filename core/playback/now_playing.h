// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/shell/service.h"

namespace kestrum {

enum class PlaybackState { stopped = 0, playing = 1, paused = 2 };

// What is published about the current programme; replaces what was published before.
struct NowPlayingInfo {
    std::string title;
    std::string artist;
    // Who stands behind the artist (the broadcaster, while a programme title is shown);
    // empty when there is nothing more to say.
    std::string album = {};
    bool isLiveStream = true;
    // Desktop extras: the identity of what plays (changes with the channel) and
    // whether it may be sought.
    std::string itemId;
    bool canSeek = true;

    bool operator==(const NowPlayingInfo&) const = default;
};

class NowPlayingCenter {
  public:
    virtual ~NowPlayingCenter() = default;
    virtual void setNowPlayingInfo(const NowPlayingInfo& info) = 0;
    virtual void setPlaybackState(PlaybackState state) = 0;
    // Where the current playback position (microseconds) can be read; none before a stream.
    virtual void setPositionSource(std::function<std::optional<std::int64_t>()> source) = 0;
    // The position jumped (a seek landed).
    virtual void positionDidJump() = 0;
    // The player's volume now, 0 to 1, published once at start and at every change.
    virtual void setVolume(double /*volume*/) {}
    // Where a volume the desktop asks for (0 to 1) is sent.
    virtual void setVolumeHandler(std::function<void(double)> /*handler*/) {}
};

}  // namespace kestrum
