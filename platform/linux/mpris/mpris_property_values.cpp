// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpris/mpris_property_values.h"

#include <cmath>

namespace kestrum::linux {
namespace {

// Judges values that clients write to the player's Volume and Rate. With both rate limits equal,
// 1.0 is the only rate that passes.
constexpr double kMinimumRate = 1.0;
constexpr double kMaximumRate = 1.0;

}  // namespace

bool mprisPropertyValueAccepted(std::string_view property, double value) {
    if (!std::isfinite(value)) return false;
    if (property == "Volume") return value >= 0.0 && value <= 1.0;
    if (property == "Rate") return value >= kMinimumRate && value <= kMaximumRate;
    return false;
}

}  // namespace kestrum::linux
