// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/shell/image.h"

namespace kestrum::linux {

// PNG bytes of one rendering (straight alpha, as PNG stores it). Safe from any thread.
std::optional<std::vector<std::uint8_t>> encodeBitmapAsPNG(const Bitmap& bitmap);

}  // namespace kestrum::linux
