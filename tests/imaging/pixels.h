// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "core/shell/image.h"

namespace kestrum::testing {

// Splits a packed 32-bit pixel into its channels, alpha in the top byte down to blue in the
// lowest, and builds uniform images for tests. Colours come back as stored, still multiplied by
// alpha: half-transparent white, 0x80808080, gives red 128, not 255.
inline int alphaOf(std::uint32_t p) {
    return static_cast<int>(p >> 24);
}
inline int redOf(std::uint32_t p) {
    return static_cast<int>((p >> 16) & 0xff);
}
inline int greenOf(std::uint32_t p) {
    return static_cast<int>((p >> 8) & 0xff);
}
inline int blueOf(std::uint32_t p) {
    return static_cast<int>(p & 0xff);
}

// A one-rendering image filled with one premultiplied ARGB32 value.
inline Image solidImage(int width, int height, std::uint32_t argb) {
    Image image;
    image.size = Size{static_cast<double>(width), static_cast<double>(height)};
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    // Widening width before the multiplication keeps a large area from overflowing int.
    bitmap.pixels.assign(static_cast<std::size_t>(width) * height, argb);
    image.representations.push_back(std::move(bitmap));
    return image;
}

}  // namespace kestrum::testing
