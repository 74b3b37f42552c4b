// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

namespace kestrum::linux {

// KESTRUM_SLEEP_TIMER_MINUTE_MS: the length of one of the sleep timer's minutes in
// milliseconds (100 to 3600000), for tests that cannot wait a quarter of an hour; its
// fade takes half of one. Unset or out of range: none, a real minute.
inline constexpr const char* kSleepTimerMinuteVariable = "KESTRUM_SLEEP_TIMER_MINUTE_MS";
std::optional<std::chrono::milliseconds> sleepTimerMinuteFromEnvironment();

}  // namespace kestrum::linux
