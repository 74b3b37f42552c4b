// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/shell/image.h"

namespace kestrum::linux {

// Images wider or taller than this many pixels are refused before their pixels are
// decoded, so a small file announcing a huge picture cannot exhaust memory.
inline constexpr int maxDecodedImageSide = 4096;

// Decodes any format gdk-pixbuf reads (PNG, JPEG, GIF, BMP, SVG, ...) into one 1x
// rendering at pixel size, turned upright by its orientation tag. Safe from any thread.
std::optional<Image> decodeImageBytes(std::span<const std::uint8_t> bytes);
std::optional<Image> decodeImageFile(const std::string& path);

}  // namespace kestrum::linux
