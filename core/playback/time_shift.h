// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/playback/media_engine.h"

namespace kestrum {

// Behind the live edge by more than this, the listener is told so and offered the way
// back; less is what any stream's buffering costs.
inline constexpr double kNoticeableDelaySeconds = 5.0;

// Servers send a burst of recent audio to a new listener, so a stream that has just
// started plays some seconds behind what it has received without being behind live. How
// far behind that is becomes known once the burst is in, this long after the start.
inline constexpr std::chrono::milliseconds kLiveLagSettleTime{2000};

// How often a playing time-shifted stream is looked at for a changed delay.
inline constexpr std::chrono::milliseconds kTimeShiftCheckInterval{1000};

// Seconds between the position and the end of the last seekable range; none without a
// window or a position.
std::optional<double> lagBehindWindowEnd(MediaPlayer& player);

// The position in the last seekable range, in seconds from its start; none without
// a window or a position.
std::optional<double> placeInWindow(MediaPlayer& player);

// "2:15", "0:07", "1:02:03": whole seconds, minutes unpadded.
std::string formatDelay(double seconds);

}  // namespace kestrum
