// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kestrum {

// Tells the framework when the way to stream servers may have opened again: the network
// became available, or the system woke from sleep. The platform installs one and calls
// restored() on the main thread; a stream being reconnected then tries at once.
class Connectivity {
  public:
    virtual ~Connectivity() = default;

    // Called on the main thread at every restored(), for the life of this object.
    void addRestoredHandler(std::function<void()> handler) {
        handlers_.push_back(std::move(handler));
    }

    void restored() {
        // A copy: a handler may add another.
        auto handlers = handlers_;
        for (const auto& handler : handlers) handler();
    }

  private:
    std::vector<std::function<void()>> handlers_;
};

}  // namespace kestrum
