// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/media_engine.h"

namespace kestrum {

// Jumps to the live edge, leaving the position alone while no item or range exists.
void seekToLivePosition(MediaPlayer& player) {
    MediaItem* item = player.currentItem();
    if (!item) return;
    auto ranges = item->seekableTimeRanges();
    if (ranges.empty()) return;
    // Zero tolerance before and infinite after ask for no landing short of the end.
    player.seekToTime(mediaTimeRangeGetEnd(ranges.back()), mediaTimeZero(),
                      mediaTimePositiveInfinity());
}

}  // namespace kestrum
