// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>
#include <mpv/client.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/playback/media_engine.h"
#include "platform/linux/curl/redirect_target.h"
#include "platform/linux/gio/glib_handles.h"
#include "platform/linux/mpv/mpv_core_pool.h"
#include "platform/linux/mpv/mpv_stream_failure.h"

namespace kestrum::linux {

// How the player introduces itself to stream servers and whom it trusts, for the
// requests it makes beside mpv.
struct MpvStreamAccess {
    std::string userAgent;
    std::string caFile;  // empty: the system's bundle
};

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
                                           const std::string& url, GMainContext* context,
                                           MpvStreamAccess access = {});
    // The same for when no idle core is ready yet: the player is usable at once, and what
    // it is asked before the core arrives (play, pause, volume) is done once it does;
    // `prepare` sets the core up first. A pool that cannot make one fails the stream.
    static std::shared_ptr<MpvPlayer> openWhenReady(std::shared_ptr<MpvCorePool> pool,
                                                    const std::string& url, GMainContext* context,
                                                    MpvStreamAccess access,
                                                    std::function<void(mpv_handle*)> prepare,
                                                    std::function<std::string()> unavailableReason);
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
    void setStreamTitleHandler(std::function<void(const std::string&)> handler) override;
    void setOpeningProgressHandler(std::function<void()> handler) override;
    // mpv's own volume is cubic (its gain is (volume/100)³), as perceived loudness is
    // roughly; the user's 0…1 becomes mpv's 0…100, so 0.5 plays at 1/8 amplitude.
    void setVolume(double volume) override;
    // mpv's dump-cache: the cached packets of the span, remuxed as they came into the
    // format the file's extension names (mpv_cache_dump.cpp).
    void writeStreamBytes(double fromSeconds, double toSeconds, const std::string& path,
                          std::function<void(const std::string& problem)> done) override;
    std::string streamFileExtension() const override;

    std::vector<MediaTimeRange> seekableTimeRanges() const override;

    // Where the stream is: opening, playing (its first audio has been decoded), or over
    // (it ended, or could not be opened at all).
    Stage stage() const { return stage_; }
    // An mpv property as text, for diagnostics and tests; none when mpv has no value.
    std::optional<std::string> property(const std::string& name) const;

  private:
    struct Wakeup;

    MpvPlayer(std::shared_ptr<MpvCorePool> pool, mpv_handle* core);
    static std::shared_ptr<MpvPlayer> make(std::shared_ptr<MpvCorePool> pool, mpv_handle* core,
                                           const std::string& url, GMainContext* context,
                                           MpvStreamAccess access);
    // Makes the core this player's own and does what was asked of it meanwhile.
    void attachCore(mpv_handle* core);
    void watchCore();
    void coreUnavailable();
    static void onWakeup(void* data);
    static gboolean drainOnMain(gpointer data);
    void drainEvents();
    void setPaused(bool paused);
    void scheduleEndJudgement();
    void streamEnded(const mpv_event_end_file& end);
    void reportEnd(const mpv_event_end_file& end);
    // mpv's streams follow no redirect by themselves (one from an encrypted address to
    // a plain one would go unnoticed); an opening that failed is asked where it leads,
    // and a redirect that keeps the stream as secure as it was is followed here.
    void askWhereItLeads(const mpv_event_end_file& end);
    void serverAnswered(const mpv_event_end_file& end, const ServerAnswer& answer);
    // Lets the core open the address it is about to open, or refuses it (mpv's on_load
    // hook; the core waits for the answer).
    void checkOpening(std::uint64_t hookId);
    // The stream fails for good: now, or from the main loop for a failure found while the
    // owner is still calling in.
    void fail(const MediaFailure& failure);
    void failSoon(MediaFailure failure);
    void metadataChanged(const mpv_event_property& change);
    // The end of a writeStreamBytes, from mpv's reply, its log while it ran, or the
    // player's own end.
    void cacheDumpReplied(const mpv_event& event);
    void noteCacheDumpLog(const mpv_event_log_message& message);
    void finishCacheDump(std::string problem);
    // A paused stream keeps being read; these keep its paused moment inside what the
    // cache can hold (mpv_paused_window.cpp).
    void watchPausedWindow();
    void stopWatchingPausedWindow();
    void keepPausedWindow();
    void setBackBufferLimit(std::int64_t bytes);
    // A server can go quiet without closing the connection; the stream would then play
    // out its buffer and wait, shown as playing, for as long as the network timeout
    // allows. These watch what arrives while playing (mpv_stall_watch.cpp).
    void watchForStall();
    void stopWatchingForStall();
    void checkForStall();
    // Runs check on the player's context every periodMs while the player lives, until
    // the handle is reset.
    SourceHandle repeatEvery(guint periodMs, void (MpvPlayer::*check)());

    std::shared_ptr<MpvCorePool> pool_;
    mpv_handle* core_;  // null until a core ordered from the pool arrives
    // Set when the player goes before its ordered core came, so the pool keeps the core.
    std::shared_ptr<std::atomic<bool>> coreOrderCancelled_;
    std::function<void(mpv_handle*)> prepareCore_;
    std::function<std::string()> unavailableReason_;
    std::optional<double> volume_;  // asked before the core came
    std::unique_ptr<Wakeup> wakeup_;
    std::string url_;
    MpvStreamAccess access_;
    int redirectsFollowed_ = 0;
    bool loading_ = false;
    float rate_ = 0;
    Stage stage_ = Stage::loading;
    std::function<void()> started_;
    std::function<void()> seeked_;
    std::function<void(const MediaFailure&)> failed_;
    std::function<void(const std::string&)> streamTitleChanged_;
    std::function<void()> openingProgressed_;
    std::string streamTitle_;
    MpvStreamFailure failure_;
    std::optional<mpv_event_end_file> pendingEnd_;
    bool endJudgementScheduled_ = false;
    GMainContext* context_ = nullptr;
    SourceHandle pausedWindowWatch_;
    // The time-shift window in bytes (mpv's back buffer while playing), and the back
    // buffer's limit now.
    std::int64_t windowBytes_ = 0;
    std::int64_t backBufferLimit_ = 0;
    SourceHandle stallWatch_;
    // The writeStreamBytes under way: its reply's id, the bytes it should come to at the
    // least, and what mpv's log said went wrong meanwhile.
    std::function<void(const std::string&)> cacheDumpDone_;
    std::uint64_t cacheDumpReply_ = 0;
    std::string cacheDumpPath_;
    std::int64_t cacheDumpLeastBytes_ = 0;
    std::string cacheDumpProblem_;
    // The end of what has arrived, and when it last moved on while playing.
    double arrivedUntil_ = -1;
    gint64 arrivalSeenAt_ = 0;
};

}  // namespace kestrum::linux
