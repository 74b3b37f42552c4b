// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrum::bench {

using Clock = std::chrono::steady_clock;

// A channel of the local live-stream fixture.
struct Channel {
    std::string id;
    std::string url;
    std::string name = id;
    std::string streamURL() const { return url; }
};

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the default main context, sleeping in poll between events (no busy wait, no
// sleep granularity), until the condition holds or the time is up.
inline bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    bool timedOut = false;
    guint timer = g_timeout_add(
        static_cast<guint>(timeout.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!done() && !timedOut) g_main_context_iteration(nullptr, TRUE);
    if (!timedOut) g_source_remove(timer);
    return done();
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace kestrum::bench
