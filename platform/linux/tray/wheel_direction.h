// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kestrum::linux {

// The wheel turn a host reports with Scroll, as a delta that is positive when the wheel
// turns away from the user (up). Hosts disagree on the sign: Qt-based ones (Plasma,
// LXQt) pass Qt's angle delta, 120 per notch and positive up; GTK- and Clutter-based
// ones (GNOME's AppIndicator extension, waybar, Xfce) pass scroll steps, one or two per
// notch and positive down. A multiple of Qt's notch is taken as Qt's; anything else as
// steps. The size is kept, so a notch stays one notch.
int wheelDeltaAway(int hostDelta);

}  // namespace kestrum::linux
