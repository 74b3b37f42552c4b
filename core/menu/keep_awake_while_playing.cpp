// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/keep_awake_while_playing.h"

#include "core/shell/dispatch.h"
#include "core/shell/localized.h"
#include "core/shell/service.h"
#include "core/shell/suspend_inhibitor.h"

namespace kestrum {

// Keeps the system awake during playback and through a limited gap while the stream connects
// again. Both update and setOn store their input and run decide(), which a timer runs once more
// when a gap may have lasted too long; hold() passes on only changes.
KeepAwakeWhilePlaying::~KeepAwakeWhilePlaying() {
    hold(false);
}

void KeepAwakeWhilePlaying::update(const PlaybackSnapshot& now, bool on) {
    now_ = now;
    on_ = on;
    decide();
}

void KeepAwakeWhilePlaying::setOn(bool on) {
    on_ = on;
    decide();
}

void KeepAwakeWhilePlaying::decide() {
    const PlaybackPhase phase = now_.channelId ? now_.phase : PlaybackPhase::idle;
    const bool gap = phase == PlaybackPhase::connecting || phase == PlaybackPhase::reconnecting;
    if (!on_ || !gap) gapSince_.reset();
    if (!on_) {
        hold(false);
        return;
    }
    if (phase == PlaybackPhase::playing) {
        hold(true);
        return;
    }
    // A gap can prolong a hold but not begin one, so a first connection that has not played yet
    // keeps nothing awake.
    if (!gap || !held_) {
        hold(false);
        return;
    }
    auto dispatcher = Service<Dispatcher>::get();
    if (!dispatcher) return;
    const auto at = dispatcher->now();
    if (!gapSince_) {
        // Later updates in the same gap keep this start, so repeated retries do not extend the
        // limit.
        gapSince_ = at;
        endGapAfter(maximumGap);
    } else if (at - *gapSince_ >= maximumGap) {
        hold(false);
    }
}

void KeepAwakeWhilePlaying::hold(bool wanted) {
    if (held_ == wanted) return;
    held_ = wanted;
    if (auto inhibitor = Service<SuspendInhibitor>::get())
        inhibitor->keepAwake(wanted, wanted ? localizedString("keep_awake_reason") : "");
}

// Nothing cancels the wait: the gap may have ended, and another begun, by then, which
// decide() tells by the gap's start.
void KeepAwakeWhilePlaying::endGapAfter(std::chrono::steady_clock::duration wait) {
    // The callback uses this, so it first checks that the token held by the object still exists.
    std::weak_ptr<int> alive = alive_;
    runOnMainAfter(std::chrono::duration_cast<std::chrono::milliseconds>(wait), [this, alive] {
        if (alive.lock()) decide();
    });
}

}  // namespace kestrum
