// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/time_shift.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrum {
namespace {

// Measures how far a player's position lies from the end or the start of its last seekable range,
// and formats a span of seconds as clock text. Both measurements read the range anew on each call
// and give no value when the item, a range or a numeric position is lacking.
std::optional<MediaTimeRange> window(MediaPlayer& player) {
    MediaItem* item = player.currentItem();
    if (!item) return std::nullopt;
    auto ranges = item->seekableTimeRanges();
    if (ranges.empty()) return std::nullopt;
    return ranges.back();
}

}  // namespace

std::optional<double> lagBehindWindowEnd(MediaPlayer& player) {
    auto range = window(player);
    MediaTime now = player.currentTime();
    if (!range || !now.isNumeric()) return std::nullopt;
    double lag = mediaTimeRangeGetEnd(*range).seconds() - now.seconds();
    // Without this check std::max would turn NaN into 0, which reads as live.
    if (std::isnan(lag)) return std::nullopt;
    return std::max(0.0, lag);
}

std::optional<double> placeInWindow(MediaPlayer& player) {
    auto range = window(player);
    MediaTime now = player.currentTime();
    if (!range || !now.isNumeric()) return std::nullopt;
    double place = now.seconds() - range->start.seconds();
    if (std::isnan(place)) return std::nullopt;
    return std::max(0.0, place);
}

std::string formatDelay(double seconds) {
    // Rounded before it is split, so 59.6 gives "1:00" and never "0:60"; infinity and NaN give
    // "0:00".
    long total = std::isfinite(seconds) ? std::lround(std::max(0.0, seconds)) : 0;
    long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", minutes, rest);
    return text;
}

}  // namespace kestrum
