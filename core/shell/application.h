// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string_view>

#include "core/shell/menu.h"
#include "core/shell/service.h"

namespace kestrum {

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    // Called once on the main thread when the event loop has started.
    virtual void applicationDidFinishLaunching() = 0;
};

// The application object: owns the main event loop and answers the actions that
// reach no other target.
class Application : public MenuTarget {
  public:
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

    // Runs the event loop on the calling (main) thread until terminate; tells the
    // delegate that launching has finished once the loop runs.
    virtual void run() = 0;
    virtual void terminate() = 0;

    void performAction(std::string_view action, MenuItem&) override {
        if (action == "terminate:") terminate();
    }

  private:
    std::shared_ptr<ApplicationDelegate> delegate_;
};

}  // namespace kestrum
