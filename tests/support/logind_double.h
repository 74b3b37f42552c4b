// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrum::testing {

// systemd-logind's inhibitor locks, played by a test on a bus of its own (a
// PrivateSystemBus): Manager.Inhibit hands out the write end of a pipe and watches the
// read end, so the lock counts as released once every copy of that end is closed, by
// the holder or by the kernel at the holder's end.
class LogindDouble {
  public:
    struct Lock {
        std::string what;
        std::string who;
        std::string why;
        std::string mode;
        bool released = false;
    };

    explicit LogindDouble(const std::string& busAddress);
    ~LogindDouble();
    LogindDouble(const LogindDouble&) = delete;
    LogindDouble& operator=(const LogindDouble&) = delete;

    // Owns org.freedesktop.login1; true once owned.
    bool start();

    // Every lock handed out, oldest first.
    std::vector<Lock> locks() const;
    // How many are still held.
    int held() const;

  private:
    struct Watch;
    static void onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    GDBusConnection* connection_;
    GDBusNodeInfo* node_;
    guint registrationId_ = 0;
    guint ownerId_ = 0;
    bool owned_ = false;
    std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace kestrum::testing
