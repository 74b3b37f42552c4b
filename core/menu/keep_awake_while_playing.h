// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/playback/playback_snapshot.h"

namespace kestrum {

// While the listener wants it, the system does not suspend on idle as long as a channel
// is heard. The hold is taken when the sound begins and let go at a pause, a failure or
// when nothing is chosen. A gap in the sound (the stream reconnecting, or another channel
// connecting after one that played) keeps a hold already taken for at most
// maximumGap from the gap's start: a channel that cannot come back must not keep the
// machine up all night. Connecting alone takes nothing: a channel that never begins
// (no network at login) is no listening.
// All calls on the main thread; it needs the Dispatcher service to time a gap and the
// SuspendInhibitor service to act.
class KeepAwakeWhilePlaying {
  public:
    static constexpr std::chrono::seconds maximumGap{60};

    KeepAwakeWhilePlaying() = default;
    // Lets the hold go: the player is gone.
    ~KeepAwakeWhilePlaying();
    KeepAwakeWhilePlaying(const KeepAwakeWhilePlaying&) = delete;
    KeepAwakeWhilePlaying& operator=(const KeepAwakeWhilePlaying&) = delete;

    // The player's state after every change, and whether the listener wants it.
    void update(const PlaybackSnapshot& now, bool on);
    // Only the listener's choice changed.
    void setOn(bool on);

  private:
    void decide();
    void hold(bool wanted);
    void endGapAfter(std::chrono::steady_clock::duration wait);

    PlaybackSnapshot now_;
    bool on_ = false;
    bool held_ = false;
    std::optional<std::chrono::steady_clock::time_point> gapSince_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrum
