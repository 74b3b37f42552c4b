// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace kestrum::testing {

// The desktop's side of the portal's Inhibit, played by a test: an implementation of
// org.freedesktop.impl.portal.Inhibit on a connection of its own, which the real portal
// frontend forwards applications' calls to. Each inhibition is a Request object the
// frontend closes when the application closes its request or leaves the bus.
class InhibitBackendDouble {
  public:
    static constexpr const char* busName =
        "org.freedesktop.impl.portal.desktop.kestrumtest.inhibit";
    static constexpr const char* interface = "org.freedesktop.impl.portal.Inhibit";

    struct Inhibition {
        std::string handle;
        unsigned flags = 0;
        std::string reason;
        bool closed = false;
    };

    explicit InhibitBackendDouble(const std::string& busAddress);
    ~InhibitBackendDouble();
    InhibitBackendDouble(const InhibitBackendDouble&) = delete;
    InhibitBackendDouble& operator=(const InhibitBackendDouble&) = delete;

    // Owns the backend's bus name; true once owned.
    bool start();

    // Answers Inhibit with an error, as a desktop does whose power service is not running.
    bool refuse = false;

    // Every inhibition asked for, oldest first.
    const std::vector<Inhibition>& inhibitions() const { return inhibitions_; }
    // How many are not closed.
    int active() const;

  private:
    static void onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    GDBusConnection* connection_;
    GDBusNodeInfo* node_;
    guint registrationId_ = 0;
    guint ownerId_ = 0;
    bool owned_ = false;
    std::vector<Inhibition> inhibitions_;
    std::vector<guint> requestObjects_;
};

}  // namespace kestrum::testing
