// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <string>

#include "core/playback/connectivity.h"
#include "platform/linux/gio/glib_handles.h"

namespace kestrum::linux {

// The framework's Connectivity on the desktop: tells when streams that dropped are worth trying
// again at once: GIO's network monitor reports the network available (it came back, or another
// network took over), or logind reports the system resumed from sleep
// (PrepareForSleep(false) on the system bus). A system without a system bus or logind
// only lacks the second. Create and destroy on the main loop's thread.
class ConnectivityWatch final : public Connectivity {
  public:
    // systemBus: the bus logind is on; null: the system bus, when there is one.
    explicit ConnectivityWatch(GDBusConnection* systemBus = nullptr);
    ~ConnectivityWatch() override;
    ConnectivityWatch(const ConnectivityWatch&) = delete;
    ConnectivityWatch& operator=(const ConnectivityWatch&) = delete;

  private:
    static void networkChanged(GNetworkMonitor* monitor, gboolean available, gpointer data);
    static void sleepChanged(GDBusConnection* bus, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* signal, GVariant* parameters,
                             gpointer data);

    GNetworkMonitor* monitor_ = nullptr;
    gulong networkHandler_ = 0;
    GDBusConnection* systemBus_ = nullptr;
    NameWatch loginManagerWatch_;
    SignalSubscription sleepSubscription_;
    // The unique name that owns logind's name now: only its signals count, as anyone on
    // the bus can send a signal that claims logind's path and interface.
    std::string loginManagerOwner_;
};

}  // namespace kestrum::linux
