// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/status_badges.h"

#include <cmath>

#include "platform/linux/imaging/antenna_symbol.h"

namespace kestrum::linux {
namespace {

constexpr double centre = statusBadgeSide / 2;
constexpr double discRadius = 5.35;
constexpr double rimWidth = 1.1;

void drawDisc(cairo_t* cr, double red, double green, double blue) {
    cairo_arc(cr, centre, centre, discRadius, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_fill_preserve(cr);
    // The rim separates the disc from a dark panel; the disc itself from a light one.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_set_line_width(cr, rimWidth);
    cairo_stroke(cr);
}

void drawPauseBars(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, centre - 2.3, centre - 2.6, 1.7, 5.2);
    cairo_rectangle(cr, centre + 0.6, centre - 2.6, 1.7, 5.2);
    cairo_fill(cr);
}

void drawExclamation(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.7);
    cairo_move_to(cr, centre, centre - 2.8);
    cairo_line_to(cr, centre, centre + 0.6);
    cairo_stroke(cr);
    cairo_arc(cr, centre, centre + 2.6, 0.95, 0, 2 * M_PI);
    cairo_fill(cr);
}

// A circle open at the top, its arrowhead pointing on clockwise: trying again.
void drawClockwiseArrow(cairo_t* cr) {
    constexpr double radius = 2.5;
    // Angles grow clockwise on the screen; the gap is the top of the circle.
    constexpr double from = -M_PI / 2 + 0.45;
    constexpr double to = from + 2 * M_PI - 1.5;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.4);
    cairo_new_path(cr);
    cairo_arc(cr, centre, centre, radius, from, to);
    cairo_stroke(cr);
    // The head at the arc's end, along its tangent.
    const double x = centre + radius * std::cos(to);
    const double y = centre + radius * std::sin(to);
    const double along = to + M_PI / 2;
    cairo_move_to(cr, x + 2.4 * std::cos(along), y + 2.4 * std::sin(along));
    cairo_line_to(cr, x + 1.9 * std::cos(to), y + 1.9 * std::sin(to));
    cairo_line_to(cr, x - 1.9 * std::cos(to), y - 1.9 * std::sin(to));
    cairo_close_path(cr);
    cairo_fill(cr);
}

}  // namespace

bool drawStatusBadge(cairo_t* cr, const std::string& name) {
    cairo_save(cr);
    bool known = true;
    if (name == "antenna.radiowaves.left.and.right.circle.fill") {
        drawDisc(cr, 0.11, 0.16, 0.27);
        // The antenna in white, shrunk to sit inside the rim.
        constexpr double inner = 8.2;
        cairo_translate(cr, centre - inner / 2, centre - inner / 2 + 0.1);
        cairo_scale(cr, inner / antennaSymbolSide, inner / antennaSymbolSide);
        drawAntennaSymbolIn(cr, 1, 1, 1);
    } else if (name == "pause.circle.fill") {
        drawDisc(cr, 0.11, 0.16, 0.27);
        drawPauseBars(cr);
    } else if (name == "exclamationmark.circle.fill") {
        drawDisc(cr, 0.78, 0.16, 0.16);
        drawExclamation(cr);
    } else if (name == "arrow.clockwise.circle.fill") {
        // Amber: in trouble, and trying.
        drawDisc(cr, 0.80, 0.47, 0.05);
        drawClockwiseArrow(cr);
    } else {
        known = false;
    }
    cairo_restore(cr);
    return known;
}

}  // namespace kestrum::linux
