// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "platform/linux/gio/glib_handles.h"

namespace kestrum::linux {

// Whether a desktop portal runs on the bus and offers Inhibit; it is not started for the
// asking.
void probePortalInhibit(GDBusConnection* bus, std::function<void(bool offered)> done);

// One inhibition of suspend asked of the desktop portal, from the asking to its close.
// The portal holds it for our bus connection, so it ends with the process however that
// ends. The portal hands back the request before the desktop has been asked, and passes
// a close that comes before the desktop's answer to nobody, leaving the desktop's
// inhibition behind: a close waits for the answer.
// Main thread only.
class PortalInhibition : public std::enable_shared_from_this<PortalInhibition> {
  public:
    using Answered = std::function<void(bool held, const std::string& error)>;

    // Asks at once; answered, on the main loop, once the desktop holds the inhibition or
    // it has been refused.
    static std::shared_ptr<PortalInhibition> ask(GDBusConnection* bus, const std::string& reason,
                                                 Answered answered);
    ~PortalInhibition();
    PortalInhibition(const PortalInhibition&) = delete;
    PortalInhibition& operator=(const PortalInhibition&) = delete;

    // Ends the inhibition: at once once answered, else when the answer comes (the object
    // keeps itself until then). Nothing is answered any more.
    void close();

  private:
    explicit PortalInhibition(GDBusConnection* bus);
    // The request's answer is listened for at its handle.
    void awaitResponseAt(const std::string& handle);
    void settle(bool held, const std::string& error);
    void sendClose();
    static void onResponse(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer data);

    GDBusConnection* bus_;
    std::string handle_;
    SignalSubscription response_;
    Answered answered_;
    bool settled_ = false;
    bool held_ = false;
    bool closing_ = false;
    std::shared_ptr<PortalInhibition> keptForClose_;
};

}  // namespace kestrum::linux
