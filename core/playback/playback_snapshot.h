// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "core/playback/media_failure.h"

namespace kestrum {

// Where the current channel is, as every surface shows it: the menu's check mark, the
// status image and label, the tooltip and the desktop's media controls.
enum class PlaybackPhase {
    idle,        // nothing chosen yet
    connecting,  // chosen; its audio has not begun
    playing,
    paused,        // the listener paused it
    reconnecting,  // it dropped after playing and is being brought back
    failed,        // it cannot play; choosing it again starts afresh
};

// Playing, or about to: the channel's check mark is on.
inline bool isChosenToPlay(PlaybackPhase phase) {
    return phase == PlaybackPhase::connecting || phase == PlaybackPhase::playing ||
           phase == PlaybackPhase::reconnecting;
}

// The player's whole state as one value, published whole whenever any part changes.
struct PlaybackSnapshot {
    std::optional<std::string> channelId;
    std::string channelName;
    PlaybackPhase phase = PlaybackPhase::idle;
    // Why it failed, or what dropped it while reconnecting.
    std::string failureReason;
    MediaFailureKind failureKind = MediaFailureKind::connection;
    // What the stream says is on air, repaired for display; empty while it says nothing.
    std::string streamTitle;
    // The programme on air as the application knows it; empty when it does not.
    std::string programme;
    // How far behind live it plays, while that is worth showing.
    std::optional<double> behindLive;
    double volume = 1.0;
    // The latest resume found the paused moment gone and began at the window's start.
    bool resumedAtWindowStart = false;

    bool operator==(const PlaybackSnapshot&) const = default;
};

}  // namespace kestrum
