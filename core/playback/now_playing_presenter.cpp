// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/now_playing_presenter.h"

namespace kestrum {

// Turns playback snapshots into what the desktop's now-playing center shows. render() derives the
// info and state through the two functions before it and sends on only what differs from the last
// values sent.
PlaybackState playbackStateFor(PlaybackPhase phase) {
    switch (phase) {
        case PlaybackPhase::idle:
            return PlaybackState::stopped;
        case PlaybackPhase::connecting:
            return PlaybackState::playing;
        case PlaybackPhase::playing:
            return PlaybackState::playing;
        case PlaybackPhase::paused:
            return PlaybackState::paused;
        // Still playing to the desktop, as while connecting; only a failed stream counts as
        // stopped.
        case PlaybackPhase::reconnecting:
            return PlaybackState::playing;
        case PlaybackPhase::failed:
            return PlaybackState::stopped;
    }
    return PlaybackState::stopped;
}

NowPlayingInfo nowPlayingInfoFor(const PlaybackSnapshot& snapshot, bool canSeek,
                                 const std::string& broadcasterName) {
    NowPlayingInfo info;
    info.isLiveStream = true;
    // The stream's own title wins over the programme. With "Song" on channel "One" of "Net",
    // title, artist and album are "Song", "One", "Net"; with neither, "One", "Net" and empty.
    const std::string& onAir =
        !snapshot.streamTitle.empty() ? snapshot.streamTitle : snapshot.programme;
    if (!onAir.empty()) {
        // The broadcaster stays visible beside the channel.
        info.title = onAir;
        info.artist = snapshot.channelName;
        info.album = broadcasterName;
    } else {
        info.title = snapshot.channelName;
        info.artist = broadcasterName;
    }
    info.itemId = snapshot.channelId.value_or("");
    info.canSeek = canSeek;
    return info;
}

void NowPlayingPresenter::render(const PlaybackSnapshot& snapshot, bool canSeek,
                                 const std::string& broadcasterName) {
    auto center = Service<NowPlayingCenter>::get();
    // Leaves before the remembered values change, so a center that appears later still gets them.
    if (!center) return;
    if (volume_ != snapshot.volume) {
        volume_ = snapshot.volume;
        center->setVolume(snapshot.volume);
    }
    // Volume is handled above this check, so it is published even without a channel.
    if (!snapshot.channelId) return;
    NowPlayingInfo info = nowPlayingInfoFor(snapshot, canSeek, broadcasterName);
    if (info_ != info) {
        info_ = info;
        center->setNowPlayingInfo(info);
    }
    PlaybackState state = playbackStateFor(snapshot.phase);
    if (state_ != state) {
        state_ = state;
        center->setPlaybackState(state);
    }
}

}  // namespace kestrum
