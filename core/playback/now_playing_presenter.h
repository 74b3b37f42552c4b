// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "core/playback/now_playing.h"
#include "core/playback/playback_snapshot.h"

namespace kestrum {

// What the desktop's media controls say for each phase. Connecting and reconnecting show
// as playing, as players conventionally do while they buffer: the listener's choice to
// play stands. Paused and failed never disagree with the tray.
PlaybackState playbackStateFor(PlaybackPhase phase);

// The programme as the media controls show it: what the stream says is on air, else the
// programme the application knows, as the title with the channel as the artist; with
// neither, the channel is the title and the broadcaster the artist.
NowPlayingInfo nowPlayingInfoFor(const PlaybackSnapshot& snapshot, bool canSeek,
                                 const std::string& broadcasterName);

// Renders the player's snapshot into the desktop's media controls, telling them only what
// changed. The controls are told nothing before the first channel is chosen.
class NowPlayingPresenter {
  public:
    void render(const PlaybackSnapshot& snapshot, bool canSeek, const std::string& broadcasterName);

  private:
    std::optional<PlaybackState> state_;
    std::optional<NowPlayingInfo> info_;
    std::optional<double> volume_;
};

}  // namespace kestrum
