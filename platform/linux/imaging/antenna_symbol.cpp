// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/antenna_symbol.h"

#include <cmath>

namespace kestrum::linux {
namespace {

constexpr double centreX = 6.0;
constexpr double centreY = 4.6;

double radians(double degrees) {
    return degrees * M_PI / 180.0;
}

// One wave on each side: arcs about the transmitter, opening left and right.
void strokeWavePair(cairo_t* cr, double radius, double lineWidth) {
    const double spread = radians(42);
    cairo_set_line_width(cr, lineWidth);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centreX, centreY, radius, -spread, spread);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centreX, centreY, radius, M_PI - spread, M_PI + spread);
    cairo_stroke(cr);
}

// The transmitter, the mast and two waves, every shape widened by `grow`.
void drawShapes(cairo_t* cr, double grow) {
    cairo_arc(cr, centreX, centreY, 1.25 + grow / 2, 0, 2 * M_PI);
    cairo_fill(cr);

    // The mast: a slim tower widening to its foot.
    cairo_move_to(cr, centreX - 0.45, centreY + 1.0);
    cairo_line_to(cr, centreX + 0.45, centreY + 1.0);
    cairo_line_to(cr, centreX + 1.6, 11.6);
    cairo_line_to(cr, centreX - 1.6, 11.6);
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, grow);
    if (grow > 0)
        cairo_stroke(cr);
    else
        cairo_new_path(cr);

    strokeWavePair(cr, 2.7, 1.1 + grow);
    strokeWavePair(cr, 4.6, 1.1 + grow);
}

}  // namespace

void drawAntennaSymbolIn(cairo_t* cr, double red, double green, double blue) {
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, red, green, blue);
    drawShapes(cr, 0);
    cairo_restore(cr);
}

void drawAntennaSymbol(cairo_t* cr) {
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The image keeps its colours on every panel, so dark ink alone would vanish on the
    // dark bars many desktops use: a light outline keeps it readable on both.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
    drawShapes(cr, 1.2);
    cairo_set_source_rgb(cr, 0, 0, 0);
    drawShapes(cr, 0);
    cairo_restore(cr);
}

}  // namespace kestrum::linux
