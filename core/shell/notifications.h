// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "core/shell/service.h"

namespace kestrum {

// Permission to post notifications. Freedesktop desktops have nothing to ask, so no
// realisation is installed there and the request is skipped.
class NotificationAuthorization {
  public:
    static constexpr int optionAlert = 4;
    virtual ~NotificationAuthorization() = default;
    virtual void requestAuthorization(int options,
                                      std::function<void(bool granted)> completion) = 0;
};

}  // namespace kestrum
