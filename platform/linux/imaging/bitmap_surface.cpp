// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/bitmap_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrum::linux {

// Turns lengths in points into whole pixels and moves pixels between cairo surfaces and bitmaps.
// renderBitmap sizes a surface with pixelsFor, lets the callback draw on it and copies the result
// out through bitmapFromSurface, so the bitmap does not depend on the surface.
// surfaceReadingBitmap goes the other way without copying.
int pixelsFor(double points, int scale) {
    // Written as a negation so that NaN also gives 0 instead of reaching the cast.
    if (!(points > 0)) return 0;
    // 12.5 points at scale 1 need 13 pixels, but 12.0005 stay at 12, because a thousandth of a
    // pixel comes off before rounding up.
    return static_cast<int>(std::ceil(points * scale - 1e-3));
}

std::optional<Bitmap> renderBitmap(Size size, int scale,
                                   const std::function<void(cairo_t*)>& draw) {
    int width = pixelsFor(size.width, scale);
    int height = pixelsFor(size.height, scale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // cairo reports failure through an error surface, not a null pointer, and that surface is
    // released like a real one.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    draw(cr);
    cairo_destroy(cr);
    Bitmap bitmap = bitmapFromSurface(surface, scale);
    cairo_surface_destroy(surface);
    return bitmap;
}

cairo_surface_t* surfaceReadingBitmap(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height) {
        return nullptr;
    }
    // ARGB32 rows are whole 32-bit words, so cairo's stride is exactly width * 4 and
    // the vector can be wrapped without a copy.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.pixels.data()));
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        data, CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height, bitmap.width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

Bitmap bitmapFromSurface(cairo_surface_t* surface, int scale) {
    // Pending drawing has to reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    Bitmap bitmap;
    bitmap.scale = scale;
    bitmap.width = cairo_image_surface_get_width(surface);
    bitmap.height = cairo_image_surface_get_height(surface);
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bitmap.height; ++y) {
        // Copied row by row because the surface's stride may be wider than its pixels, while the
        // bitmap's rows are packed.
        std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width,
                    data + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(bitmap.width) * 4);
    }
    return bitmap;
}

}  // namespace kestrum::linux
