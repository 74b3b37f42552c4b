// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/shell/service.h"

namespace kestrum {

// Keeps the system from suspending when the user is idle, for as long as it is wanted;
// the screen may still blank and lock. The desktop is asked without waiting, and what a
// crash leaves behind the desktop lets go of by itself. Where nothing can be asked,
// nothing happens. Main thread only.
class SuspendInhibitor {
  public:
    virtual ~SuspendInhibitor() = default;
    // Takes the inhibition (the reason is what the desktop may show the user for it) or
    // lets it go; asking for what is already so is nothing.
    virtual void keepAwake(bool wanted, const std::string& reason) = 0;
};

}  // namespace kestrum
