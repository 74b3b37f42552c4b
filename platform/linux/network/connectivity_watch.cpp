// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/network/connectivity_watch.h"

#include "platform/linux/log/glib_log.h"

namespace kestrum::linux {
namespace {

// Turns two desktop signals into calls of restored(): GIO's network monitor reporting the network
// available, and logind announcing that the system woke up. The constructor connects the monitor
// first and the system bus second, so the first source works even without a bus. A watch on
// logind's name keeps its current owner in loginManagerOwner_, and sleepChanged compares each
// signal's sender with it.
constexpr const char* kLoginManagerName = "org.freedesktop.login1";

}  // namespace

ConnectivityWatch::ConnectivityWatch(GDBusConnection* systemBus) {
    monitor_ = static_cast<GNetworkMonitor*>(g_object_ref(g_network_monitor_get_default()));
    networkHandler_ =
        g_signal_connect(monitor_, "network-changed", G_CALLBACK(&networkChanged), this);

    if (systemBus) {
        systemBus_ = static_cast<GDBusConnection*>(g_object_ref(systemBus));
    } else {
        GError* error = nullptr;
        // This gives us a reference of our own, as g_object_ref does above, so the destructor can
        // unref the bus in either case.
        systemBus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!systemBus_) {
            // Containers and minimal systems have none; waking from sleep is then
            // noticed by the stream itself, a little later.
            logDebug("kestrum-network", std::string("no system bus: ") + error->message);
            g_error_free(error);
            return;
        }
    }
    loginManagerWatch_ = NameWatch(g_bus_watch_name_on_connection(
        systemBus_, kLoginManagerName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
            static_cast<ConnectivityWatch*>(data)->loginManagerOwner_ = owner;
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            static_cast<ConnectivityWatch*>(data)->loginManagerOwner_.clear();
        },
        this, nullptr));
    sleepSubscription_ = SignalSubscription(
        systemBus_, g_dbus_connection_signal_subscribe(
                        systemBus_, kLoginManagerName, "org.freedesktop.login1.Manager",
                        "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                        G_DBUS_SIGNAL_FLAGS_NONE, &sleepChanged, this, nullptr));
}

ConnectivityWatch::~ConnectivityWatch() {
    // The monitor is shared by the whole process and can outlive this object, so the handler,
    // which holds a plain pointer to it, has to go.
    if (networkHandler_) g_signal_handler_disconnect(monitor_, networkHandler_);
    g_object_unref(monitor_);
    // The sleep subscription and logind's watch go with their handles.
    if (systemBus_) g_object_unref(systemBus_);
}

void ConnectivityWatch::networkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
    if (available) static_cast<ConnectivityWatch*>(data)->restored();
}

void ConnectivityWatch::sleepChanged(GDBusConnection*, const gchar* sender, const gchar*,
                                     const gchar*, const gchar*, GVariant* parameters,
                                     gpointer data) {
    auto* self = static_cast<ConnectivityWatch*>(data);
    // Until the name watch has reported an owner, and again after the name is lost, every signal
    // is dropped.
    if (self->loginManagerOwner_.empty() || !sender || self->loginManagerOwner_ != sender) return;
    // g_variant_get needs a matching type, so a payload of another shape is dropped before it is
    // read.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean goingToSleep = FALSE;
    g_variant_get(parameters, "(b)", &goingToSleep);
    // logind sends true before sleep and false after waking; only the second counts.
    if (!goingToSleep) self->restored();
}

}  // namespace kestrum::linux
