// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/shell/notifications.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kestrum::linux {

// Bubbles through the desktop's notification server (org.freedesktop.Notifications on
// the session bus). The call is not waited for; without a server nothing shows and
// nothing is said.
class FreedesktopNotifier final : public UserNotifier {
  public:
    // appName names the sender in the desktop's notification list; the connection is the
    // session bus, null: GIO's shared one, taken when the first notification goes out.
    explicit FreedesktopNotifier(std::string appName, GDBusConnection* connection = nullptr);
    ~FreedesktopNotifier() override;
    FreedesktopNotifier(const FreedesktopNotifier&) = delete;
    FreedesktopNotifier& operator=(const FreedesktopNotifier&) = delete;

    void notify(const std::string& summary, const std::string& body) override;

  private:
    std::string appName_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace kestrum::linux
