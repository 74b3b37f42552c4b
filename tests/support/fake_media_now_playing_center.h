// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/playback/now_playing.h"

namespace kestrum::testing {

// Records what is published, in order.
class FakeNowPlayingCenter final : public NowPlayingCenter {
  public:
    // Each call appends, so publishing the same info twice leaves two entries.
    void setNowPlayingInfo(const NowPlayingInfo& info) override { infos.push_back(info); }
    void setPlaybackState(PlaybackState state) override { states.push_back(state); }
    void setPositionSource(std::function<std::optional<std::int64_t>()> source) override {
        positionSource = std::move(source);
    }
    // Only the jump is counted; the new position isn't read until a test calls position().
    void positionDidJump() override { ++jumps; }
    void setVolume(double volume) override { volumes.push_back(volume); }
    // Kept for a test to call as if the volume were changed from outside; setVolume() doesn't
    // trigger it.
    void setVolumeHandler(std::function<void(double)> handler) override {
        volumeHandler = std::move(handler);
    }

    // Asks the source anew on each call. Nullopt means either that no source is set or that the
    // source has no position to give.
    std::optional<std::int64_t> position() const {
        return positionSource ? positionSource() : std::nullopt;
    }

    std::vector<NowPlayingInfo> infos;
    std::vector<PlaybackState> states;
    std::function<std::optional<std::int64_t>()> positionSource;
    int jumps = 0;
    std::vector<double> volumes;
    std::function<void(double)> volumeHandler;
};

}  // namespace kestrum::testing
