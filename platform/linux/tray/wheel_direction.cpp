// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/tray/wheel_direction.h"

#include <limits>

namespace kestrum::linux {

// Reverses step counts, so 2 becomes -2, and passes nonzero multiples of 120 through.
int wheelDeltaAway(int hostDelta) {
    constexpr int qtNotch = 120;
    if (hostDelta != 0 && hostDelta % qtNotch == 0) return hostDelta;
    // Negating the minimum would overflow.
    if (hostDelta == std::numeric_limits<int>::min()) return std::numeric_limits<int>::max();
    return -hostDelta;
}

}  // namespace kestrum::linux
