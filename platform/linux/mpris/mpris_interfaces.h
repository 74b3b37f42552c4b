// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

namespace kestrum::linux {

inline constexpr char kMprisObjectPath[] = "/org/mpris/MediaPlayer2";
inline constexpr char kMprisRootInterface[] = "org.mpris.MediaPlayer2";
inline constexpr char kMprisPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
// Replied when the player turns a command down (nothing to play, a channel that
// cannot be sought, no player at all).
inline constexpr char kMprisCommandFailedError[] =
    "org.mpris.MediaPlayer2.Player.Error.CommandFailed";

// The two interfaces as the desktop's media clients expect them; parsed once, owned
// for the life of the process.
GDBusInterfaceInfo* mprisRootInterfaceInfo();
GDBusInterfaceInfo* mprisPlayerInterfaceInfo();

}  // namespace kestrum::linux
