// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace kestrum {

// How a live stream that dropped after it had played is brought back: attempts one at a
// time, the first at once, then with growing waits, for as long as the listener still
// wants the stream (until they pause, switch or quit). A radio that dropped because the
// laptop slept or the Wi-Fi changed comes back by itself, however long that took.
struct ReconnectPolicy {
    // The wait before the second attempt; it doubles for each one after.
    std::chrono::milliseconds firstDelay{1000};
    // While the stream has been gone for less than quickPhase the waits stay at most
    // quickCap, so a server back from an outage of minutes is heard within seconds.
    std::chrono::milliseconds quickPhase{std::chrono::minutes(10)};
    std::chrono::milliseconds quickCap{10000};
    // Afterwards they grow up to maxDelay: a long outage costs a connection a minute.
    std::chrono::milliseconds maxDelay{60000};
    // A stream (first start or attempt) that has brought no audio after this long has
    // failed: servers that accept and never answer, or send bytes that are no audio,
    // would otherwise keep the player waiting for minutes.
    std::chrono::milliseconds startTimeout{10000};
    // A stream whose opening is known to be under way (the engine recognised its format
    // and waits for more of it) is given this long instead.
    std::chrono::milliseconds slowStartTimeout{30000};
};

// The wait before attempt `attempt` (counted from 0) when the stream has been gone for
// `elapsed`.
std::chrono::milliseconds reconnectDelay(const ReconnectPolicy& policy, int attempt,
                                         std::chrono::milliseconds elapsed);

}  // namespace kestrum
