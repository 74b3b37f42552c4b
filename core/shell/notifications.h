// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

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

// Tells the user something worth knowing while they look elsewhere, as the desktop shows
// such news (a bubble); nothing happens where the desktop shows none.
class UserNotifier {
  public:
    virtual ~UserNotifier() = default;
    virtual void notify(const std::string& summary, const std::string& body) = 0;
    // A notification that stands for one thing that changes (what is on air): each one
    // replaces the previous one in place, with the application's icon, and stays out of
    // the desktop's list of past notifications. A desktop that cannot replace shows it anew.
    virtual void notifyInPlace(const std::string& summary, const std::string& body) {
        notify(summary, body);
    }
};

}  // namespace kestrum
