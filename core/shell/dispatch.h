#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <utility>

#include "core/shell/service.h"

namespace kestrum {

using Task = std::function<void()>;

// Where work runs. All state lives on the main thread; work leaves it only as a
// background task and comes back with runOnMain.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Runs the task later on the main loop, never inside this call.
    virtual void runOnMain(Task task) = 0;
    // Runs the task off the main thread.
    virtual void runInBackground(Task task) = 0;
    // Runs the task on the main loop once the delay has passed; there is no cancelling,
    // so a task that may be overtaken checks on its own whether it still matters.
    virtual void runOnMainAfter(std::chrono::milliseconds delay, Task task) = 0;
    // The clock those delays are measured on.
    virtual std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::now();
    }
};

inline void runOnMain(Task task) { Service<Dispatcher>::get()->runOnMain(std::move(task)); }
inline void runInBackground(Task task) {
    Service<Dispatcher>::get()->runInBackground(std::move(task));
}
inline void runOnMainAfter(std::chrono::milliseconds delay, Task task) {
    Service<Dispatcher>::get()->runOnMainAfter(delay, std::move(task));
}

// Runs work off the main thread and hands its result, or the exception it threw,
// back to the main thread.
template <class Work, class OnSuccess, class OnFailure>
void runAsync(Work work, OnSuccess onSuccess, OnFailure onFailure) {
    runInBackground([work = std::move(work), onSuccess = std::move(onSuccess),
                     onFailure = std::move(onFailure)]() mutable {
        try {
            auto result = work();
            runOnMain([onSuccess = std::move(onSuccess), result = std::move(result)]() mutable {
                onSuccess(std::move(result));
            });
        } catch (...) {
            runOnMain([onFailure = std::move(onFailure), error = std::current_exception()]() mutable {
                onFailure(error);
            });
        }
    });
}

}  // namespace kestrum
