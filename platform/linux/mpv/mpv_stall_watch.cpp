// SPDX-License-Identifier: GPL-3.0-or-later
// A live stream whose server stops sending but keeps the connection open plays out what
// it has and then waits in silence: mpv reports no end until its network timeout, and
// ffmpeg's reconnection only starts after that. Playing with nothing arriving for a few
// seconds is therefore taken for what it is, a dropped stream, and ended as one, so the
// player reconnects while the listener hears the last of the buffer.
#include "platform/linux/mpv/mpv_player.h"
#include "platform/linux/mpv/mpv_seek_window.h"

#include <algorithm>

namespace kestrum::linux {
namespace {

constexpr guint kStallCheckMs = 500;
// Nothing new for this long while playing is a drop. A radio sends its audio in real
// time, so even a slow network brings some every second.
constexpr gint64 kStallLimitUs = 5 * G_USEC_PER_SEC;
// A cache filled this far ahead stops reading on purpose; that is no stall.
constexpr double kFullCacheShare = 0.9;

}  // namespace

void MpvPlayer::watchForStall() {
    if (stallWatch_) return;
    arrivedUntil_ = -1;
    arrivalSeenAt_ = g_get_monotonic_time();
    stallWatch_ = repeatEvery(kStallCheckMs, &MpvPlayer::checkForStall);
}

void MpvPlayer::stopWatchingForStall() {
    stallWatch_.reset();
}

void MpvPlayer::checkForStall() {
    if (stage_ != Stage::started) {
        stopWatchingForStall();
        return;
    }
    gint64 now = g_get_monotonic_time();
    mpv_node state;
    if (mpv_get_property(core_, "demuxer-cache-state", MPV_FORMAT_NODE, &state) < 0) return;
    auto end = cacheEnd(state);
    auto forward = forwardBytes(state);
    mpv_free_node_contents(&state);
    std::int64_t limit = 0;
    mpv_get_property(core_, "demuxer-max-bytes", MPV_FORMAT_INT64, &limit);
    bool full = forward && limit > 0 && *forward >= kFullCacheShare * static_cast<double>(limit);
    // Only a listener who hears the stream misses what does not arrive; a paused stream
    // has its own watch (mpv_paused_window.cpp).
    if (rate_ <= 0 || full || (end && *end > arrivedUntil_)) {
        if (end) arrivedUntil_ = std::max(arrivedUntil_, *end);
        arrivalSeenAt_ = now;
        return;
    }
    if (now - arrivalSeenAt_ < kStallLimitUs) return;
    stopWatchingForStall();
    stage_ = Stage::ended;
    const char* stop[] = {"stop", nullptr};
    mpv_command_async(core_, 0, stop);
    auto handler = std::move(failed_);
    failed_ = nullptr;
    if (handler)
        handler(MediaFailure{"the server stopped sending", false, MediaFailureKind::connection});
}

}  // namespace kestrum::linux
