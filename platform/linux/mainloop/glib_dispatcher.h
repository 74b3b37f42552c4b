// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include <chrono>
#include <memory>

#include "core/shell/dispatch.h"

namespace kestrum::linux {

// What the background threads and the dispatcher share (glib_dispatcher.cpp).
struct BackgroundPool;

// Main-thread work goes to the default GLib main context; background work to a
// small shared thread pool.
class GLibDispatcher final : public Dispatcher {
  public:
    // How long shutting down waits for background tasks still running.
    static constexpr std::chrono::milliseconds kShutdownBound{2000};

    GLibDispatcher();
    // Shuts down, unless that happened before.
    ~GLibDispatcher() override;
    void runOnMain(Task task) override;
    void runInBackground(Task task) override;
    void runOnMainAfter(std::chrono::milliseconds delay, Task task) override;

    // Starts no background task from now on (waiting ones are dropped unrun, later ones
    // at once) and waits for those running, for at most `bound`: a task stuck in a
    // network call must not hold the exit for ever. One still running then is left to
    // finish on its own, and said so on the log. True when none was left running.
    // The desktop session calls it before it takes the services away.
    bool shutDown(std::chrono::milliseconds bound = kShutdownBound);

  private:
    std::shared_ptr<BackgroundPool> state_;
    GThreadPool* pool_;
};

}  // namespace kestrum::linux
