// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/new_title_notifier.h"

#include "core/shell/dispatch.h"
#include "core/shell/notifications.h"
#include "core/shell/service.h"

namespace kestrum {

// Decides at each player update whether a title is told at once, held in pending_ or dropped. What
// was told last, and when, settles it: inside minimumGap a newer title replaces the held one, and
// one timer tells whatever is left.
void NewTitleNotifier::update(const PlaybackSnapshot& now, bool wanted) {
    if (!wanted || now.phase != PlaybackPhase::playing || !now.channelId) {
        pending_.reset();
        return;
    }
    if (now.streamTitle.empty()) return;
    Told told{now.streamTitle, *now.channelId, now.channelName};
    // The same title on the same channel is the same broadcast heard again.
    if (lastTold_ == told) {
        // If B waits and the title told before it returns, B is dropped as out of date.
        pending_.reset();
        return;
    }
    auto dispatcher = Service<Dispatcher>::get();
    if (!dispatcher) return;
    auto at = dispatcher->now();
    if (!lastToldAt_ || at - *lastToldAt_ >= minimumGap) {
        pending_.reset();
        tell(told);
        return;
    }
    pending_ = told;
    // Told at 0 s, a new title at 4 s waits 6 s; another at 7 s starts no second timer.
    if (!waiting_) tellPendingAfter(*lastToldAt_ + minimumGap - at);
}

void NewTitleNotifier::tell(const Told& told) {
    lastTold_ = told;
    if (auto dispatcher = Service<Dispatcher>::get()) lastToldAt_ = dispatcher->now();
    if (auto notifier = Service<UserNotifier>::get())
        notifier->notifyInPlace(told.title, told.channelName);
}

void NewTitleNotifier::tellPendingAfter(std::chrono::steady_clock::duration wait) {
    waiting_ = true;
    std::weak_ptr<int> alive = alive_;
    // The cast truncates, so the extra millisecond keeps the timer from firing inside the gap.
    runOnMainAfter(
        std::chrono::duration_cast<std::chrono::milliseconds>(wait) + std::chrono::milliseconds(1),
        [this, alive] {
            if (!alive.lock()) return;
            waiting_ = false;
            // A pause or another channel meanwhile has dropped it.
            if (auto pending = std::exchange(pending_, std::nullopt)) tell(*pending);
        });
}

}  // namespace kestrum
