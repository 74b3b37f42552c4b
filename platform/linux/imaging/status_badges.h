// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cairo.h>

#include <string>

namespace kestrum::linux {

// The side of the square the badges are designed in, in points.
inline constexpr double statusBadgeSide = 12;

// Draws the named badge ("antenna.radiowaves.left.and.right.circle.fill",
// "pause.circle.fill", "exclamationmark.circle.fill") into the square
// (0, 0, statusBadgeSide, statusBadgeSide): a dark disc (red for the failure) with a light
// rim and a white sign, legible on dark and light panels alike. False for other names.
bool drawStatusBadge(cairo_t* cr, const std::string& name);

}  // namespace kestrum::linux
