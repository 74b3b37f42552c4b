// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <utility>

namespace kestrum {

// The framework reaches each platform service (status bar, dispatch, now playing, ...)
// through one shared instance that the application's entry point installs, or a test
// replaces with a fake. Install before any thread can ask for it.
template <class T>
class Service {
  public:
    static std::shared_ptr<T> get() { return slot(); }
    static void install(std::shared_ptr<T> instance) { slot() = std::move(instance); }

  private:
    static std::shared_ptr<T>& slot() {
        static std::shared_ptr<T> instance;
        return instance;
    }
};

}  // namespace kestrum
