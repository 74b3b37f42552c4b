// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/files/sleep_timer_pace.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace kestrum::linux {

// Turns an environment variable into the length of a sleep timer minute, or gives nothing unless
// the whole text is a number in range.
std::optional<std::chrono::milliseconds> sleepTimerMinuteFromEnvironment() {
    const char* text = std::getenv(kSleepTimerMinuteVariable);
    if (!text) return std::nullopt;
    std::string_view value(text);
    long long milliseconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
    // "500ms" stops at the m, short of the end, and is refused; empty or overflowing text sets
    // error.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    if (milliseconds < 100 || milliseconds > 3600000) return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

}  // namespace kestrum::linux
