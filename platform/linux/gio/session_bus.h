// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

namespace kestrum::linux {

// The process's one session bus connection, GIO's shared one: the tray item, its menu,
// the media player and the notifications all go out on it, so a host that looks for the
// menu or the player on the item's own connection finds them. A new reference (the
// caller unrefs), or null with *error set when there is no session bus.
GDBusConnection* sessionBus(GError** error = nullptr);

}  // namespace kestrum::linux
