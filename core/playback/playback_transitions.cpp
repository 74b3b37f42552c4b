// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/playback_transitions.h"

#include <array>

namespace kestrum {
namespace {

using P = PlaybackPhase;
using E = PlaybackEvent;
using G = PlaybackGuard;
using X = PlaybackEffect;

// Choosing a channel always starts it afresh, whatever came before. A pause before the
// sound begins, or while reconnecting, lets the attempt go, so no sound can start behind
// "Paused"; resuming then starts afresh. Only a heard stream of a channel that can seek
// is held through a pause (its window keeps the paused moment); any other resumes live.
// clang-format off
constexpr std::array kTransitions{
    // from            event               guard            to               effect
    PlaybackTransition{P::idle,         E::choose,         G::always,       P::connecting,   X::startAfresh},

    PlaybackTransition{P::connecting,   E::choose,         G::always,       P::connecting,   X::startAfresh},
    PlaybackTransition{P::connecting,   E::toggle,         G::always,       P::paused,       X::release},
    PlaybackTransition{P::connecting,   E::pause,          G::always,       P::paused,       X::release},
    PlaybackTransition{P::connecting,   E::addressArrived, G::always,       P::connecting,   X::openStream},
    PlaybackTransition{P::connecting,   E::audioBegan,     G::always,       P::playing,      X::noteStarted},
    PlaybackTransition{P::connecting,   E::streamFailed,   G::retriesOpening, P::connecting, X::scheduleRetry},
    PlaybackTransition{P::connecting,   E::streamFailed,   G::always,       P::failed,       X::fail},
    PlaybackTransition{P::connecting,   E::retryDue,       G::always,       P::connecting,   X::retryNow},
    PlaybackTransition{P::connecting,   E::networkBack,    G::retriesOpening, P::connecting, X::retryFromStart},

    PlaybackTransition{P::playing,      E::choose,         G::always,       P::connecting,   X::startAfresh},
    PlaybackTransition{P::playing,      E::toggle,         G::always,       P::paused,       X::holdStill},
    PlaybackTransition{P::playing,      E::pause,          G::always,       P::paused,       X::holdStill},
    PlaybackTransition{P::playing,      E::streamFailed,   G::forGood,      P::failed,       X::fail},
    PlaybackTransition{P::playing,      E::streamFailed,   G::always,       P::reconnecting, X::beginReconnect},

    PlaybackTransition{P::paused,       E::choose,         G::always,       P::connecting,   X::startAfresh},
    PlaybackTransition{P::paused,       E::toggle,         G::heldSeekable, P::playing,      X::resumeHeld},
    PlaybackTransition{P::paused,       E::toggle,         G::always,       P::connecting,   X::startAfresh},
    PlaybackTransition{P::paused,       E::resume,         G::heldSeekable, P::playing,      X::resumeHeld},
    PlaybackTransition{P::paused,       E::resume,         G::always,       P::connecting,   X::startAfresh},
    // The held stream broke while nobody listened: it goes, and resuming starts afresh.
    PlaybackTransition{P::paused,       E::streamFailed,   G::always,       P::paused,       X::release},

    PlaybackTransition{P::reconnecting, E::choose,         G::always,       P::connecting,   X::startAfresh},
    PlaybackTransition{P::reconnecting, E::toggle,         G::always,       P::paused,       X::release},
    PlaybackTransition{P::reconnecting, E::pause,          G::always,       P::paused,       X::release},
    PlaybackTransition{P::reconnecting, E::audioBegan,     G::always,       P::playing,      X::noteStarted},
    PlaybackTransition{P::reconnecting, E::streamFailed,   G::forGood,      P::failed,       X::fail},
    PlaybackTransition{P::reconnecting, E::streamFailed,   G::always,       P::reconnecting, X::scheduleRetry},
    PlaybackTransition{P::reconnecting, E::retryDue,       G::always,       P::reconnecting, X::retryNow},
    PlaybackTransition{P::reconnecting, E::networkBack,    G::always,       P::reconnecting, X::retryFromStart},

    PlaybackTransition{P::failed,       E::choose,         G::always,       P::connecting,   X::startAfresh},
    PlaybackTransition{P::failed,       E::toggle,         G::always,       P::connecting,   X::startAfresh},
    PlaybackTransition{P::failed,       E::resume,         G::always,       P::connecting,   X::startAfresh},
};
// clang-format on

bool holds(PlaybackGuard guard, const PlaybackFacts& facts) {
    // Each guard has its own case and there is no default, so a compiler that warns about
    // unhandled enumerators can point at a guard added without a rule here.
    switch (guard) {
        case G::always:
            return true;
        case G::heldSeekable:
            // Both facts are needed: with a heard stream held but canSeek false, a toggle while
            // paused skips the resumeHeld row and takes the next one, which goes to connecting
            // with startAfresh.
            return facts.holdsHeardStream && facts.canSeek;
        case G::forGood:
            // RadioPlayback::handle fills this fact from the failure that came with the event, so
            // it is false for an event that carries none.
            return facts.failureIsPermanent;
        case G::retriesOpening:
            // A permanent failure while connecting fails this test even when retriesOpening is
            // set, so the unconditional row below it moves to failed. The networkBack event
            // carries no failure, so there retriesOpening alone decides.
            return facts.retriesOpening && !facts.failureIsPermanent;
    }
    // Reached only with a value outside the enumerators; such a row then never applies.
    return false;
}

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run and the
// caller owns nothing. The rows come in the order in which they are tried.
std::span<const PlaybackTransition> playbackTransitions() {
    return kTransitions;
}

// A pure lookup: it changes no state and returns a copy of the row. RadioPlayback::handle gathers
// the facts first, then sets the phase from the row and applies its effect.
std::optional<PlaybackTransition> findTransition(PlaybackPhase from, PlaybackEvent event,
                                                 const PlaybackFacts& facts) {
    // The scan stops at the first match, so a guarded row must stand above the unconditional row
    // for the same phase and event, or it could never be reached. For playing and streamFailed, a
    // permanent failure matches the forGood row and gives failed; any other passes it and gives
    // reconnecting.
    for (const PlaybackTransition& row : kTransitions) {
        if (row.from == from && row.event == event && holds(row.guard, facts)) return row;
    }
    // An empty result is a normal answer, as for pause while idle or resume while playing: handle
    // then returns without applying an effect or publishing.
    return std::nullopt;
}

}  // namespace kestrum
