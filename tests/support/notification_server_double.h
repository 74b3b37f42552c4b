// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace kestrum::testing {

// The desktop's notification server played by a test: org.freedesktop.Notifications on a
// connection of its own, recording every notification it is sent.
class NotificationServerDouble {
  public:
    struct Notification {
        std::string appName;
        std::string summary;
        std::string body;
        unsigned replacesId = 0;
        std::string appIcon;
        bool transient = false;
        unsigned id = 0;  // as the server answered: the replaced one's, or a new one
    };

    explicit NotificationServerDouble(const std::string& busAddress);
    ~NotificationServerDouble();
    NotificationServerDouble(const NotificationServerDouble&) = delete;
    NotificationServerDouble& operator=(const NotificationServerDouble&) = delete;

    // Asks for the server's well-known name; true once it is owned.
    bool start();
    const std::vector<Notification>& received() const { return received_; }

  private:
    static void onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    GDBusConnection* connection_;
    GDBusNodeInfo* node_;
    guint registrationId_ = 0;
    guint ownerId_ = 0;
    bool owned_ = false;
    std::vector<Notification> received_;
    unsigned lastId_ = 0;
};

}  // namespace kestrum::testing
