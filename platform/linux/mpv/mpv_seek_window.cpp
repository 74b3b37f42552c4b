// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_seek_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace kestrum::linux {
namespace {

// The window's oldest audio is dropped continuously while new audio arrives; a seek
// stays this far inside it (at most half the window) to find its audio still there.
constexpr double kStartGuardSeconds = 2.0;
// mpv cannot seek to the very end of its cache ("cached seek not possible") and then
// treats the seek as one on an unseekable stream; just before it is the live edge.
constexpr double kEndGuardSeconds = 0.1;

// A paused stream's read-ahead may fill up to this share of its limit; then the paused
// moment moves so that the read-ahead shrinks to the lower share. The gap keeps the
// moves a few seconds apart, and the headroom keeps reading going while the seek lands.
constexpr double kPausedFillHigh = 0.92;
constexpr double kPausedFillLow = 0.85;

const mpv_node* findKey(const mpv_node& map, const char* key) {
    if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
    for (int i = 0; i < map.u.list->num; ++i) {
        if (std::strcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
    }
    return nullptr;
}

std::optional<double> number(const mpv_node* node) {
    if (!node) return std::nullopt;
    if (node->format == MPV_FORMAT_DOUBLE) return node->u.double_;
    if (node->format == MPV_FORMAT_INT64) return static_cast<double>(node->u.int64);
    return std::nullopt;
}

}  // namespace

std::vector<CachedRange> seekableRanges(const mpv_node& cacheState) {
    std::vector<CachedRange> ranges;
    const mpv_node* list = findKey(cacheState, "seekable-ranges");
    if (!list || list->format != MPV_FORMAT_NODE_ARRAY) return ranges;
    for (int i = 0; i < list->u.list->num; ++i) {
        const mpv_node& entry = list->u.list->values[i];
        auto start = number(findKey(entry, "start"));
        auto end = number(findKey(entry, "end"));
        if (start && end && *end >= *start) ranges.push_back({*start, *end});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const CachedRange& a, const CachedRange& b) { return a.start < b.start; });
    return ranges;
}

double landingPosition(double target, const std::vector<CachedRange>& ranges) {
    const CachedRange* nearest = &ranges.back();
    double nearestDistance = INFINITY;
    for (const auto& range : ranges) {
        double distance = target < range.start ? range.start - target
                          : target > range.end ? target - range.end
                                               : 0;
        if (distance < nearestDistance) {
            nearest = &range;
            nearestDistance = distance;
        }
    }
    double length = nearest->end - nearest->start;
    double low = std::max(0.0, nearest->start + std::min(kStartGuardSeconds, length / 2));
    double high = std::max(low, nearest->end - std::min(kEndGuardSeconds, length / 4));
    return std::clamp(target, low, high);
}

std::optional<double> cacheEnd(const mpv_node& cacheState) {
    return number(findKey(cacheState, "cache-end"));
}

std::optional<std::int64_t> forwardBytes(const mpv_node& cacheState) {
    const mpv_node* node = findKey(cacheState, "fw-bytes");
    if (!node || node->format != MPV_FORMAT_INT64) return std::nullopt;
    return node->u.int64;
}

std::optional<double> pausedPositionToKeep(double position, double end, std::int64_t forward,
                                           std::int64_t forwardLimit) {
    if (forwardLimit <= 0 || forward <= 0 || !(end > position)) return std::nullopt;
    double fill = static_cast<double>(forward) / static_cast<double>(forwardLimit);
    if (fill < kPausedFillHigh) return std::nullopt;
    // The stream's bytes per second (with mpv's own bookkeeping) come from the stretch
    // ahead itself, so any bit rate works.
    return end - (end - position) * (kPausedFillLow / fill);
}

}  // namespace kestrum::linux
