// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/playback/playback_snapshot.h"

namespace kestrum {

// While a channel plays, each new title the station names is told in one desktop
// notification (the title, and the channel under it) that replaces the previous one in
// place. Nothing while paused or otherwise not playing, nothing for a title heard again
// after a reconnect or a resume, and at most one in minimumGap: a station that rewrites
// its title every second gets its latest title told once the gap has passed.
// All calls on the main thread; it needs the Dispatcher service to wait out a gap.
class NewTitleNotifier {
  public:
    static constexpr std::chrono::seconds minimumGap{10};

    // The player's state after every change, and whether the listener wants the titles.
    void update(const PlaybackSnapshot& now, bool wanted);

  private:
    struct Told {
        std::string title;
        std::string channelId;
        std::string channelName;
        bool operator==(const Told&) const = default;
    };

    void tell(const Told& told);
    void tellPendingAfter(std::chrono::steady_clock::duration wait);

    std::optional<Told> lastTold_;
    std::optional<std::chrono::steady_clock::time_point> lastToldAt_;
    std::optional<Told> pending_;
    bool waiting_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrum
