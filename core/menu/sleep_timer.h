// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell/menu.h"

namespace kestrum {

// Stops playback after a chosen number of minutes, fading the sound out over the last
// half minute. It counts on its own, whatever plays meanwhile, and is forgotten at quit.
// All calls on the main thread; it needs the Dispatcher service to count.
class SleepTimer final : public std::enable_shared_from_this<SleepTimer> {
  public:
    // The durations offered, in minutes.
    static constexpr std::array<int, 5> choices{15, 30, 45, 60, 90};
    static constexpr const char* chooseAction = "sleepTimerChosen:";

    // Counts in minutes of the length set by setMinuteLength.
    static std::shared_ptr<SleepTimer> create();
    static std::shared_ptr<SleepTimer> create(std::chrono::milliseconds minute);
    // How long the minutes of timers created from now on last: a real minute unless the
    // desktop says otherwise (tests shorten them). The fade takes half of one.
    static void setMinuteLength(std::chrono::milliseconds minute);

    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    // Starts counting the minutes afresh; 0 (or less) stops the timer.
    void start(int minutes);
    void cancel();
    bool running() const { return deadline_.has_value(); }
    // The running choice; 0 when off.
    int chosenMinutes() const { return chosen_; }
    // Whole minutes left, rounded up; none when off.
    std::optional<int> minutesLeft() const;
    // The share of the listener's volume that plays now: 1, falling to 0 over the fade.
    double fadeLevel() const { return fadeLevel_; }

    // What the menu and tool tip show has changed (started, stopped, a minute passed).
    std::function<void()> onDisplayChange;
    // fadeLevel() has changed.
    std::function<void()> onFade;
    // The time is up; the timer is off again (the fade level is still 0 when called).
    std::function<void()> onExpire;

    // The "Sleep Timer" item with its submenu of choices; choosing one acts on this timer.
    std::shared_ptr<MenuItem> menuItem();
    // "Stops in 23 min" while running.
    std::optional<std::string> toolTipText() const;

  private:
    explicit SleepTimer(std::chrono::milliseconds minute);

    std::chrono::steady_clock::time_point now() const;
    std::chrono::milliseconds remaining() const;
    std::chrono::milliseconds fadeLength() const { return minute_ / 2; }
    // Schedules the next moment that changes something: a shown minute, a fade step, the end.
    void scheduleNext();
    void tick(std::uint64_t generation);
    void setFadeLevel(double level);

    std::chrono::milliseconds minute_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    int chosen_ = 0;
    std::optional<int> shownMinutes_;
    double fadeLevel_ = 1.0;
    // Every start and cancel voids what was scheduled before it.
    std::uint64_t generation_ = 0;
};

}  // namespace kestrum
