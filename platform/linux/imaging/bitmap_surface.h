// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>

#include "core/shell/geometry.h"
#include "core/shell/image.h"

namespace kestrum::linux {

// Pixels needed to cover a length in points at a scale; lengths that are whole
// numbers up to rounding noise do not grow an extra pixel.
int pixelsFor(double points, int scale);

// Renders one scale of an image: a transparent ARGB32 surface of the size in points
// times the scale, with the cairo context already scaled so the callback draws in points.
// Absent when cairo cannot make a surface that large.
std::optional<Bitmap> renderBitmap(Size size, int scale, const std::function<void(cairo_t*)>& draw);

// A cairo surface that reads the bitmap's pixels in place (the bitmap must outlive it
// and is never written through it). Null when the bitmap's pixel count does not match.
cairo_surface_t* surfaceReadingBitmap(const Bitmap& bitmap);

// Copies a finished ARGB32 surface into a bitmap of the given scale.
Bitmap bitmapFromSurface(cairo_surface_t* surface, int scale);

}  // namespace kestrum::linux
