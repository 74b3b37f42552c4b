// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include "core/shell/dispatch.h"

namespace kestrum::linux {

// Main-thread work goes to the default GLib main context; background work to a
// small shared thread pool.
class GLibDispatcher final : public Dispatcher {
  public:
    GLibDispatcher();
    ~GLibDispatcher() override;
    void runOnMain(Task task) override;
    void runInBackground(Task task) override;
    void runOnMainAfter(std::chrono::milliseconds delay, Task task) override;

  private:
    GThreadPool* pool_;
};

}  // namespace kestrum::linux
