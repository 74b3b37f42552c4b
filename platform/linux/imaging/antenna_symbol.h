// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cairo.h>

namespace kestrum::linux {

// The side of the square the antenna is designed in, in points.
inline constexpr double antennaSymbolSide = 12;

// Draws the broadcast antenna (a mast under a transmitter dot, with two radio waves
// on each side) in black into the square (0, 0, antennaSymbolSide, antennaSymbolSide).
void drawAntennaSymbol(cairo_t* cr);
// The same shapes in one colour, without the outline.
void drawAntennaSymbolIn(cairo_t* cr, double red, double green, double blue);

}  // namespace kestrum::linux
