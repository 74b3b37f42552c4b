// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/shell/service.h"

namespace kestrum {

// Registration of the running application to start when the user logs in.
class LoginItemService {
  public:
    static constexpr int statusEnabled = 1;
    virtual ~LoginItemService() = default;
    // 1 when registered and enabled; any other value otherwise.
    virtual int status() const = 0;
    // Both report whether the change was made.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
};

}  // namespace kestrum
