// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>

#include "core/playback/playback_snapshot.h"

namespace kestrum {

// What can happen to the player. Choosing a channel, the listener's toggle (choosing the
// checked channel again, the middle click, the desktop's play/pause key), pause and
// resume come from the listener (the sleep timer's end is a pause); the rest from the
// current stream and the network. Events of a stream that is no longer the current one
// never get here.
enum class PlaybackEvent {
    choose,  // a channel is chosen: it starts afresh
    toggle,  // pauses what is chosen to play, resumes what is not
    pause,
    resume,
    addressArrived,  // the chosen channel's stream address is known
    audioBegan,      // the current stream's first audio was decoded
    streamFailed,    // the current stream ended or never began (no audio in time included)
    retryDue,        // the next reconnect attempt's turn came
    networkBack,     // the network returned or the system woke: the way may be open again
};

// What the player does on its way to the next phase.
enum class PlaybackEffect {
    startAfresh,     // drop any stream, find the channel's address, then open it
    openStream,      // open the stream at the address that arrived
    holdStill,       // pause the stream that plays, keeping its connection and window
    resumeHeld,      // play on the held stream from where it was paused
    release,         // drop the stream that opens or reconnects; nothing can be heard
    noteStarted,     // the stream brings audio
    fail,            // drop the stream and say why
    beginReconnect,  // the stream dropped after playing: try again as the policy says
    scheduleRetry,   // this attempt failed: the next one as the policy says
    retryNow,        // attempt at once
    retryFromStart,  // attempt at once, and pace the attempts after it from the first
};

// What must hold for a row to apply, beyond its phase and event.
enum class PlaybackGuard {
    always,
    heldSeekable,  // a heard stream is held, and it can seek (a window to resume in)
    forGood,       // the failure cannot be helped by trying again soon
    // The opening keeps trying until its audio begins (a play at login, before the
    // network is up), and the failure can be helped by trying again.
    retriesOpening,
};

struct PlaybackTransition {
    PlaybackPhase from;
    PlaybackEvent event;
    PlaybackGuard guard;
    PlaybackPhase to;
    PlaybackEffect effect;
};

// The whole machine: for a phase and an event, the first row whose guard holds decides;
// with no such row the event changes nothing.
std::span<const PlaybackTransition> playbackTransitions();

struct PlaybackFacts {
    bool holdsHeardStream = false;
    bool canSeek = false;
    bool failureIsPermanent = false;
    bool retriesOpening = false;
};

std::optional<PlaybackTransition> findTransition(PlaybackPhase from, PlaybackEvent event,
                                                 const PlaybackFacts& facts);

}  // namespace kestrum
