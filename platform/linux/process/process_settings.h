// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kestrum::linux {

// The environment variable that turns the heap tuning off ("0").
inline constexpr const char* kHeapTuningVariable = "KESTRUM_HEAP_TUNING";

// Whether the heap is tuned, given KESTRUM_HEAP_TUNING's value (null when unset): on
// unless it says "0", "off", "no" or "false".
bool heapTuningWanted(const char* value);

// The settings that hold for the whole process, made once at start, before any other
// thread runs: numbers formatted the C way, and (unless KESTRUM_HEAP_TUNING=0) the heap
// tuned for mpv's stream openings. The desktop session calls it first thing.
void applyProcessSettings();

}  // namespace kestrum::linux
