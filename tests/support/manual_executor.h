// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <stdexcept>

#include "core/shell/dispatch.h"

namespace kestrum::testing {

// A dispatcher that runs nothing by itself: a test decides when and in which order
// background and main-thread work happens, so orderings are deterministic. Its clock
// stands still until the test advances it.
class ManualExecutor final : public Dispatcher {
  public:
    void runOnMain(Task task) override { main_.push_back(std::move(task)); }
    void runInBackground(Task task) override { background_.push_back(std::move(task)); }
    void runOnMainAfter(std::chrono::milliseconds delay, Task task) override {
        timed_.emplace(now_ + delay, std::move(task));
    }
    std::chrono::steady_clock::time_point now() const override { return now_; }

    // Moves the clock on; timed tasks that fall due join the main-thread queue in the
    // order of their times (they run with the next drainMain).
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        while (!timed_.empty() && timed_.begin()->first <= now_) {
            main_.push_back(std::move(timed_.begin()->second));
            timed_.erase(timed_.begin());
        }
    }
    std::size_t pendingTimed() const { return timed_.size(); }

    std::size_t pendingBackground() const { return background_.size(); }
    std::size_t pendingMain() const { return main_.size(); }

    // Runs the index-th waiting background task (in order of submission).
    void runBackground(std::size_t index = 0) {
        if (index >= background_.size()) throw std::out_of_range("no such background task");
        Task task = std::move(background_[index]);
        background_.erase(background_.begin() + static_cast<std::ptrdiff_t>(index));
        task();
    }

    // Runs main-thread work until none is left, including work it queues.
    void drainMain() {
        while (!main_.empty()) {
            Task task = std::move(main_.front());
            main_.pop_front();
            task();
        }
    }

    // Runs everything, background first, until both queues are empty.
    void runAll() {
        while (!background_.empty() || !main_.empty()) {
            while (!background_.empty()) runBackground(0);
            drainMain();
        }
    }

  private:
    std::chrono::steady_clock::time_point now_{};
    std::multimap<std::chrono::steady_clock::time_point, Task> timed_;
    std::deque<Task> main_;
    std::deque<Task> background_;
};

}  // namespace kestrum::testing
