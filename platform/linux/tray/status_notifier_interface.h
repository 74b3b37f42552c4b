// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

namespace kestrum::linux {

inline constexpr const char* statusNotifierItemInterfaceName = "org.kde.StatusNotifierItem";
inline constexpr const char* statusNotifierWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* statusNotifierWatcherPath = "/StatusNotifierWatcher";

// The org.kde.StatusNotifierItem interface with the Ayatana label extension; parsed
// once, owned by the process.
GDBusInterfaceInfo* statusNotifierItemInterface();

}  // namespace kestrum::linux
