// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/png_encoder.h"

#include <cairo.h>

#include "platform/linux/imaging/bitmap_surface.h"

namespace kestrum::linux {
namespace {

// Encodes a bitmap as PNG in memory. Cairo reads the pixels through a surface and hands the
// encoded bytes over in pieces to a callback, which appends each piece to the vector that becomes
// the result.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeBitmapAsPNG(const Bitmap& bitmap) {
    cairo_surface_t* surface = surfaceReadingBitmap(bitmap);
    if (!surface) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    // Destroyed before the status is looked at, so neither the failing nor the successful return
    // leaves a surface behind.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return bytes;
}

}  // namespace kestrum::linux
