// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace kestrum::testing {

// A valid, fully decodable PNG of the given size, all pixels transparent black. Rows of
// zeros deflate about a thousandfold, so even a 5000 x 5000 picture is a small file.
std::vector<std::uint8_t> blankPNG(std::uint32_t width, std::uint32_t height);

}  // namespace kestrum::testing
