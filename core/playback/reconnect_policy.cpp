// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/reconnect_policy.h"

#include <algorithm>

namespace kestrum {

std::chrono::milliseconds reconnectDelay(const ReconnectPolicy& policy, int attempt,
                                         std::chrono::milliseconds elapsed) {
    if (attempt <= 0) return std::chrono::milliseconds(0);
    auto cap = elapsed < policy.quickPhase ? policy.quickCap : policy.maxDelay;
    auto delay = policy.firstDelay;
    // Doubling stops at the cap, so a long outage cannot overflow the count.
    for (int i = 1; i < attempt && delay < cap; ++i) delay *= 2;
    return std::min(delay, cap);
}

}  // namespace kestrum
