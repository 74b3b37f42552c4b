#pragma once

#include <cstddef>
#include <deque>
#include <stdexcept>

#include "core/shell/dispatch.h"

namespace kestrum::testing {

// A dispatcher that runs nothing by itself: a test decides when and in which order
// background and main-thread work happens, so orderings are deterministic.
class ManualExecutor final : public Dispatcher {
public:
    void runOnMain(Task task) override { main_.push_back(std::move(task)); }
    void runInBackground(Task task) override { background_.push_back(std::move(task)); }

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
    std::deque<Task> main_;
    std::deque<Task> background_;
};

}  // namespace kestrum::testing
