// SPDX-License-Identifier: GPL-3.0-or-later
// A paused live stream stays connected and goes on filling its time-shift window, so
// resuming continues from the paused moment. Once the pause has lasted as long as the
// cache ahead of the position can hold, the paused moment moves on with the window's
// start: the connection never stalls and memory stays within the cache's limits.
//
// What lies behind the paused moment is given up as what lies ahead grows: together
// they stay within one window, so a long pause costs no more than playing does.
#include <algorithm>
#include <cmath>

#include "platform/linux/mpv/mpv_player.h"
#include "platform/linux/mpv/mpv_seek_window.h"

namespace kestrum::linux {
namespace {

// Often enough that the read-ahead cannot fill up between two looks, even for a cache
// of a few seconds.
constexpr guint kPausedWindowCheckMs = 500;
// While paused, a little of the past stays behind the paused moment whatever lies ahead,
// for a skip back on resuming: this share of the window.
constexpr std::int64_t kSmallestBackShare = 16;

}  // namespace

void MpvPlayer::watchPausedWindow() {
    if (pausedWindowWatch_) return;
    pausedWindowWatch_ = repeatEvery(kPausedWindowCheckMs, &MpvPlayer::keepPausedWindow);
}

void MpvPlayer::stopWatchingPausedWindow() {
    if (!pausedWindowWatch_) return;
    if (windowBytes_ > 0) setBackBufferLimit(windowBytes_);
    pausedWindowWatch_.reset();
}

void MpvPlayer::keepPausedWindow() {
    if (rate_ > 0 || stage_ != Stage::started) return;
    mpv_node state;
    if (mpv_get_property(core_, "demuxer-cache-state", MPV_FORMAT_NODE, &state) < 0) return;
    auto forward = forwardBytes(state);
    auto ranges = seekableRanges(state);
    mpv_free_node_contents(&state);
    if (windowBytes_ == 0)
        mpv_get_property(core_, "demuxer-max-back-bytes", MPV_FORMAT_INT64, &windowBytes_);
    if (forward && windowBytes_ > 0)
        setBackBufferLimit(std::max(windowBytes_ / kSmallestBackShare, windowBytes_ - *forward));
    std::int64_t limit = 0;
    double position = 0;
    if (!forward || ranges.empty() ||
        mpv_get_property(core_, "demuxer-max-bytes", MPV_FORMAT_INT64, &limit) < 0 ||
        mpv_get_property(core_, "time-pos", MPV_FORMAT_DOUBLE, &position) < 0)
        return;
    auto target = pausedPositionToKeep(position, ranges.back().end, *forward, limit);
    if (!target || std::isnan(*target)) return;
    seekToTime(mediaTimeMakeWithSeconds(*target, 1000000), mediaTimeZero(), mediaTimeZero());
}

void MpvPlayer::setBackBufferLimit(std::int64_t bytes) {
    if (bytes == backBufferLimit_) return;
    backBufferLimit_ = bytes;
    mpv_set_property_async(core_, 0, "demuxer-max-back-bytes", MPV_FORMAT_INT64, &bytes);
}

}  // namespace kestrum::linux
