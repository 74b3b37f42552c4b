// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>
#include <mpv/client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/playback/media_engine.h"
#include "platform/linux/mpv/mpv_core_pool.h"
#include "platform/linux/mpv/mpv_stream_failure.h"

namespace kestrum::linux {

// One stream in its own mpv core; the player is also its own item. mpv's events are
// drained on the main loop. When the last reference goes, the player falls silent at
// once and its core is destroyed on the pool's thread.
class MpvPlayer final : public MediaPlayer,
                        public MediaItem,
                        public std::enable_shared_from_this<MpvPlayer> {
  public:
    enum class Stage { loading, started, ended, failed };

    // Takes charge of an idle core for the stream, which opens at the first play().
    // Events are delivered on the given main context.
    static std::shared_ptr<MpvPlayer> open(std::shared_ptr<MpvCorePool> pool, mpv_handle* core,
                                           const std::string& url, GMainContext* context);
    ~MpvPlayer() override;

    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    void play() override;
    void pause() override;
    float rate() const override { return rate_; }
    MediaItem* currentItem() override { return this; }
    MediaTime currentTime() const override;
    void seekToTime(const MediaTime& target, const MediaTime& toleranceBefore,
                    const MediaTime& toleranceAfter) override;
    void setStartedHandler(std::function<void()> handler) override;
    void setSeekedHandler(std::function<void()> handler) override;
    void setFailedHandler(std::function<void(const MediaFailure&)> handler) override;

    std::vector<MediaTimeRange> seekableTimeRanges() const override;

    // Where the stream is: opening, playing (its first audio has been decoded), or over
    // (it ended, or could not be opened at all).
    Stage stage() const { return stage_; }
    // An mpv property as text, for diagnostics and tests; none when mpv has no value.
    std::optional<std::string> property(const std::string& name) const;

  private:
    struct Wakeup;

    MpvPlayer(std::shared_ptr<MpvCorePool> pool, mpv_handle* core);
    static void onWakeup(void* data);
    static gboolean drainOnMain(gpointer data);
    void drainEvents();
    void setPaused(bool paused);
    void scheduleEndJudgement();
    void streamEnded(const mpv_event_end_file& end);

    std::shared_ptr<MpvCorePool> pool_;
    mpv_handle* core_;
    std::unique_ptr<Wakeup> wakeup_;
    std::string url_;
    bool loading_ = false;
    float rate_ = 0;
    Stage stage_ = Stage::loading;
    std::function<void()> started_;
    std::function<void()> seeked_;
    std::function<void(const MediaFailure&)> failed_;
    MpvStreamFailure failure_;
    std::optional<mpv_event_end_file> pendingEnd_;
    bool endJudgementScheduled_ = false;
};

}  // namespace kestrum::linux
