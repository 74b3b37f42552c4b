// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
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

// Both read the installed dispatcher, so they belong on the main thread; a task that
// runs elsewhere comes back through the MainThreadReturn it was given.
inline void runOnMain(Task task) {
    if (auto dispatcher = Service<Dispatcher>::get()) dispatcher->runOnMain(std::move(task));
}
inline void runInBackground(Task task) {
    if (auto dispatcher = Service<Dispatcher>::get()) dispatcher->runInBackground(std::move(task));
}
inline void runOnMainAfter(std::chrono::milliseconds delay, Task task) {
    Service<Dispatcher>::get()->runOnMainAfter(delay, std::move(task));
}

// The way back to the main thread, taken on the main thread before work leaves it: a
// background thread never reads the shared dispatcher slot, which the main thread may be
// replacing at that moment. It holds the dispatcher weakly, so a task waiting in a queue
// never keeps its own dispatcher alive; once the dispatcher is gone (the program is ending)
// the task is dropped where it is.
class MainThreadReturn {
  public:
    MainThreadReturn() : dispatcher_(Service<Dispatcher>::get()) {}

    // Hands the task to the main thread.
    void post(Task task) {
        if (auto dispatcher = dispatcher_.lock()) dispatcher->runOnMain(std::move(task));
    }

  private:
    std::weak_ptr<Dispatcher> dispatcher_;
};

// Runs work off the main thread and hands its result, or the exception it threw,
// back to the main thread. The work and both handlers are let go on the main thread,
// so whatever they hold is never released on a worker.
template <class Work, class OnSuccess, class OnFailure>
void runAsync(Work work, OnSuccess onSuccess, OnFailure onFailure) {
    runInBackground([work = std::move(work), onSuccess = std::move(onSuccess),
                     onFailure = std::move(onFailure), back = MainThreadReturn()]() mutable {
        try {
            auto result = work();
            back.post([work = std::move(work), onSuccess = std::move(onSuccess),
                       onFailure = std::move(onFailure),
                       result = std::move(result)]() mutable { onSuccess(std::move(result)); });
        } catch (...) {
            back.post([work = std::move(work), onSuccess = std::move(onSuccess),
                       onFailure = std::move(onFailure),
                       error = std::current_exception()]() mutable { onFailure(error); });
        }
    });
}

}  // namespace kestrum
