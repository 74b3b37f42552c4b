// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/gio/session_bus.h"

namespace kestrum::linux {

// Blocks without a cancellable until GIO has the connection or reports failure.
GDBusConnection* sessionBus(GError** error) {
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
}

}  // namespace kestrum::linux
