// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace kestrum::testing {

// The panel's side of the tray protocol, played by a test: an
// org.kde.StatusNotifierWatcher on a connection of its own that records every item
// registering with it. It can quit and come back like a restarting panel.
class StatusNotifierWatcherDouble {
  public:
    struct Registration {
        std::string service;  // as the item gave it: a bus name or an object path
        std::string sender;   // the unique name of the item's connection
        // Where a host reaches the item: the bus name given, or the item's connection
        // when a path was given.
        std::string busName() const { return service.starts_with('/') ? sender : service; }
    };

    explicit StatusNotifierWatcherDouble(const std::string& busAddress);
    ~StatusNotifierWatcherDouble();
    StatusNotifierWatcherDouble(const StatusNotifierWatcherDouble&) = delete;
    StatusNotifierWatcherDouble& operator=(const StatusNotifierWatcherDouble&) = delete;

    // Asks for the watcher's well-known name; true once it is owned.
    bool start();
    // Gives the name up; true once the bus no longer lists an owner.
    bool stop();

    const std::vector<Registration>& registrations() const { return registrations_; }
    GDBusConnection* connection() const { return connection_; }

  private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError**, gpointer self);

    GDBusConnection* connection_;
    GDBusNodeInfo* node_;
    guint registrationId_ = 0;
    guint ownerId_ = 0;
    bool owned_ = false;
    std::vector<Registration> registrations_;
};

}  // namespace kestrum::testing
