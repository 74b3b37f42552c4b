// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mpv/client.h>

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

}  // namespace kestrum::linux
