// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/tray/icon_pixmap.h"

#include <algorithm>
#include <vector>

namespace kestrum::linux {
namespace {

// One pixel of premultiplied native ARGB32 as straight A, R, G, B bytes.
void putStraightARGB(std::uint32_t pixel, std::uint8_t* out) {
    std::uint32_t a = pixel >> 24;
    auto unpremultiply = [a](std::uint32_t c) {
        // Colour is scaled by 255 / a, and adding a / 2 first rounds to the nearest value: a =
        // 128, c = 64 gives (16320 + 64) / 128 = 128. Zero alpha would divide by zero, and a
        // channel larger than its alpha is capped at 255 so the byte can't wrap.
        return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
    };
    out[0] = static_cast<std::uint8_t>(a);
    out[1] = static_cast<std::uint8_t>(unpremultiply((pixel >> 16) & 0xff));
    out[2] = static_cast<std::uint8_t>(unpremultiply((pixel >> 8) & 0xff));
    out[3] = static_cast<std::uint8_t>(unpremultiply(pixel & 0xff));
}

GVariant* squareCanvas(const Bitmap& bitmap) {
    const int side = std::max(bitmap.width, bitmap.height);
    // Integer halves: a 22x17 bitmap gets side 22, left 0 and top 2, and the odd spare row falls
    // at the bottom.
    const int left = (side - bitmap.width) / 2;
    const int top = (side - bitmap.height) / 2;
    // Zeroed bytes have alpha 0, so the padding stays transparent.
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(side) * side * 4, 0);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            std::size_t at = (static_cast<std::size_t>(top + y) * side + left + x) * 4;
            putStraightARGB(bitmap.pixel(x, y), canvas.data() + at);
        }
    }
    // GLib copies the bytes here, so the canvas may go when the function returns; the tuple below
    // takes over the floating array.
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, canvas.data(), canvas.size(), 1);
    return g_variant_new("(ii@ay)", side, side, bytes);
}

}  // namespace

GVariant* iconPixmapVariant(const std::optional<Image>& image) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (image) {
        std::vector<const Bitmap*> renderings;
        for (const auto& rep : image->representations) {
            // The loops in squareCanvas trust width and height, so a rendering whose pixel count
            // disagrees is left out.
            if (rep.width > 0 && rep.height > 0 &&
                rep.pixels.size() == static_cast<std::size_t>(rep.width) * rep.height) {
                renderings.push_back(&rep);
            }
        }
        std::sort(renderings.begin(), renderings.end(),
                  [](const Bitmap* a, const Bitmap* b) { return a->width < b->width; });
        for (const Bitmap* rep : renderings)
            g_variant_builder_add_value(&builder, squareCanvas(*rep));
    }
    return g_variant_builder_end(&builder);
}

}  // namespace kestrum::linux
