// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/shell/geometry.h"

namespace kestrum {

// One pixel rendering of an image: premultiplied ARGB32 in native byte order,
// row-major from the top, stride = width.
struct Bitmap {
    int scale = 1;  // pixels per point
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t pixel(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

// An image with a size in points and one or more pixel renderings (1x, 2x, ...).
struct Image {
    Size size;
    std::vector<Bitmap> representations;
    bool isTemplate = false;
    // The installed themed icon that shows the same picture, without the application's
    // id ("status-paused"); empty when there is none.
    std::string themeName = {};

    // The rendering with the given scale, or the largest one when there is none.
    const Bitmap* bitmap(int scale = 1) const {
        const Bitmap* best = nullptr;
        for (const auto& rep : representations) {
            if (rep.scale == scale) return &rep;
            if (!best || rep.scale > best->scale) best = &rep;
        }
        return best;
    }
};

}  // namespace kestrum
