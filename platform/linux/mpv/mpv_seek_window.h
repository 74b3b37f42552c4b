// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mpv/client.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrum::linux {

// A stretch of the stream's time line, in seconds, that mpv holds in its cache.
struct CachedRange {
    double start;
    double end;
};

// The seekable ranges of a "demuxer-cache-state" node, sorted by start (mpv hands them
// over unsorted).
std::vector<CachedRange> seekableRanges(const mpv_node& cacheState);

// Where a seek to the target can safely land: inside the cached range nearest to it,
// a little after the range's start, whose oldest audio is being dropped all the time,
// and a little before its end, which mpv refuses; never negative, which mpv would count
// from the end. The ranges must not be empty.
double landingPosition(double target, const std::vector<CachedRange>& ranges);

// Where the cached stream ends, in seconds ("cache-end" of "demuxer-cache-state").
std::optional<double> cacheEnd(const mpv_node& cacheState);

// The bytes of audio cached ahead of the position ("fw-bytes" of "demuxer-cache-state").
std::optional<std::int64_t> forwardBytes(const mpv_node& cacheState);

// While paused, a live stream is read on into the cache ahead of the position, until
// that holds forwardLimit bytes; then reading stops and the server is left waiting,
// which it does not do for long. Before that happens the paused moment has to move
// forward, giving up the oldest audio of the window: this is where to, given the
// position, the end of the cache and the bytes between them; none while there is room.
std::optional<double> pausedPositionToKeep(double position, double end, std::int64_t forward,
                                           std::int64_t forwardLimit);

}  // namespace kestrum::linux
