// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/playback/connectivity.h"
#include "core/playback/media_engine.h"
#include "core/playback/media_time.h"
#include "core/playback/now_playing.h"
#include "core/playback/reconnect_policy.h"
#include "core/playback/remote_commands.h"
#include "core/playback/stream_title.h"
#include "core/playback/time_shift.h"
#include "core/shell/dispatch.h"
#include "core/shell/radio_config.h"
#include "core/shell/service.h"

namespace kestrum {

// Plays one live channel at a time. A channel switch has two phases: play() updates
// the player's own state and the Now Playing information at once, then resolves the
// stream address off the main thread; the stream starts on the main thread only if
// the channel is still the current one when its address arrives, which is what keeps
// fast switching correct.
//
// A stream that fails is dropped and said so (streamCondition() "failed", reported on
// stderr); choosing its channel again starts it afresh. A stream that drops after it has
// played is reconnected, one attempt at a time, as reconnectPolicy says, until the
// listener pauses or switches; the Connectivity service makes the next attempt come at
// once when the network returns.
//
// All calls on the main thread. Create with create(); the remote command handlers
// hold the player weakly, the address-resolving task strongly until it ends.
template <RadioChannel Channel>
class RadioAudioPlayer : public std::enable_shared_from_this<RadioAudioPlayer<Channel>> {
  public:
    // Turns a channel into its stream address; runs off the main thread, never fails.
    using Resolver = std::function<std::string(const Channel&)>;

    static std::shared_ptr<RadioAudioPlayer> create(std::string broadcasterName,
                                                    Resolver resolveURL) {
        std::shared_ptr<RadioAudioPlayer> player(
            new RadioAudioPlayer(std::move(broadcasterName), std::move(resolveURL)));
        player->installPositionSource();
        player->installVolumeControl();
        player->setupRemoteCommands();
        player->watchConnectivity();
        return player;
    }

    // For channels that know their own address.
    static std::shared_ptr<RadioAudioPlayer> create(std::string broadcasterName) {
        return create(std::move(broadcasterName),
                      [](const Channel& channel) { return std::string(channel.streamURL()); });
    }

    RadioAudioPlayer(const RadioAudioPlayer&) = delete;
    RadioAudioPlayer& operator=(const RadioAudioPlayer&) = delete;

    // Called after every play, pause and resume.
    std::function<void()> onStateChange;
    // Called when the stream of the current platform player has actually begun.
    std::function<void()> onStreamStarted;

    // How the current channel's stream fares beyond play and pause.
    enum class StreamCondition { normal, reconnecting, failed };
    // Called when streamCondition() changes by itself (a failure, a reconnect).
    std::function<void()> onStreamConditionChange;
    // Called when the current stream's title of what is on air changes (never for the
    // same title again); streamTitle() then has the new one.
    std::function<void()> onStreamTitleChange;
    // Called when the volume changes, whoever changed it.
    std::function<void()> onVolumeChange;
    ReconnectPolicy reconnectPolicy;
    // Called when how far playback is behind live has changed by a second or more while
    // playing (a seek landed, the stream lagged), or crossed kNoticeableDelaySeconds.
    std::function<void()> onTimeShiftChange;

    StreamCondition streamCondition() const { return condition_; }
    // Why the stream failed, or what dropped it while reconnecting; empty when normal.
    const std::string& streamProblem() const { return problem_; }
    // What kind of thing failed, while streamCondition() is failed.
    MediaFailureKind streamProblemKind() const { return problemKind_; }
    // Playing, or about to again: the user's choice still stands.
    bool isPlayingOrReconnecting() const {
        return isPlaying() || condition_ == StreamCondition::reconnecting;
    }

    const std::optional<Channel>& currentChannel() const { return currentChannel_; }

    // What the current channel's stream says is on air, repaired for display; empty
    // while it says nothing (and after every play until it does).
    const std::string& streamTitle() const { return streamTitle_; }

    // 0 (silent) to 1 (as the stream is); kept across channels and streams.
    double volume() const { return volume_; }
    // Clamped to 0…1; the playing stream and every later one take it. A value that is
    // no number is ignored.
    void setVolume(double volume) {
        if (std::isnan(volume)) return;
        volume = std::clamp(volume, 0.0, 1.0);
        if (volume == volume_) return;
        volume_ = volume;
        if (player_) player_->setVolume(volume_ * fadeLevel_);
        if (auto center = Service<NowPlayingCenter>::get()) center->setVolume(volume_);
        if (auto callback = onVolumeChange) callback();
    }

    // A share of the volume (0…1) that plays for now, as a fade-out sets it; the volume
    // itself, which the listener sees and which is kept, stays as it is.
    void setFadeLevel(double level) {
        if (std::isnan(level)) return;
        fadeLevel_ = std::clamp(level, 0.0, 1.0);
        if (player_) player_->setVolume(volume_ * fadeLevel_);
    }

    // The platform player of the current stream once it has brought audio; null before
    // and after. For reading its window and saving from it: hold it weakly, so that it
    // still goes when the stream does.
    std::shared_ptr<MediaPlayer> startedPlatformPlayer() const {
        return playerStarted_ ? player_ : nullptr;
    }

    bool isPlaying() const { return player_ && player_->rate() > 0; }  // NaN is not > 0
    // A channel was chosen to play and its audio has not begun yet (its address is being
    // found, or its stream opens).
    bool isConnecting() const {
        return awaitingAudio_ && currentChannel_ && condition_ == StreamCondition::normal;
    }
    // A stream is there and held still (not: starting, failed or gone).
    bool isPaused() const { return player_ && !(player_->rate() > 0); }

    void play(const Channel& channel) {
        if (player_) player_->pause();
        resumedAtWindowStart_ = false;
        currentChannel_ = channel;
        awaitingAudio_ = true;
        streamTitle_.clear();
        setCondition(StreamCondition::normal, "");
        ++generation_;  // whatever the previous stream still had scheduled is void
        updateNowPlaying(std::nullopt);
        notifyStateChange();
        // Every play has its own task; it is never cancelled, and whether it still
        // matters is decided when its address arrives.
        runInBackground([self = this->shared_from_this(), channel,
                         back = MainThreadReturn()]() mutable {
            std::optional<std::string> url;
            try {
                url = self->resolveURL_(channel);
            } catch (...) {
                // A resolver must always give an address; one that throws anyway ends
                // its task like a switch that was overtaken.
            }
            // The player goes back to the main thread either way: its last reference
            // must not be dropped on a worker.
            back.post([self = std::move(self), channel = std::move(channel), url = std::move(url)] {
                if (url) self->startStreamIfCurrent(channel, *url);
            });
        });
    }

    void pause() {
        pausedAt_ = player_ && playerStarted_ ? player_->currentTime() : mediaTimeInvalid();
        resumedAtWindowStart_ = false;
        announcedDelay_.reset();
        awaitingAudio_ = false;
        if (player_) player_->pause();
        if (condition_ == StreamCondition::reconnecting) {
            // Pausing a stream that is not there means: stop trying to bring it back.
            ++generation_;
            player_.reset();
            setCondition(StreamCondition::failed, problem_);
            problemKind_ = MediaFailureKind::connection;
        }
        publishPlaybackState(PlaybackState::paused);
        notifyStateChange();
    }

    void resume() {
        // A failed stream has nothing to resume: it starts afresh.
        if (condition_ != StreamCondition::normal && currentChannel_) {
            play(*currentChannel_);
            return;
        }
        // Without a time-shift window to move in, the listener could never get back to
        // live: such a stream resumes live, afresh.
        if (player_ && playerStarted_ && currentChannel_ && !supportsSeek(*currentChannel_)) {
            play(*currentChannel_);
            return;
        }
        resumedAtWindowStart_ = movedWhilePaused();
        if (player_) player_->play();
        // The state change shows the delay; only later changes need telling.
        announcedDelay_ = noticeableDelay();
        publishPlaybackState(PlaybackState::playing);
        notifyStateChange();
    }

    // Moves the position by the given seconds inside the live window, never past
    // either end of its last range.
    void skip(double seconds) {
        if (!player_) return;
        MediaItem* item = player_->currentItem();
        if (!item) return;
        if (!currentChannel_ || !supportsSeek(*currentChannel_)) return;
        MediaTime now = player_->currentTime();
        MediaTime offset = mediaTimeMakeWithSeconds(seconds, kPreferredSkipTimescale);
        MediaTime target = mediaTimeAdd(now, offset);
        auto ranges = item->seekableTimeRanges();
        if (ranges.empty()) return;
        MediaTime destination = cmTimeClamp(target, ranges.back());
        forgetPausedMoment();
        player_->seekToTime(destination, mediaTimeZero(), mediaTimeZero());
    }

    // Seconds the current stream plays behind the live edge, for a channel that can seek
    // and a stream with a window; the server's burst at the start is not counted.
    std::optional<double> secondsBehindLive() const {
        if (!player_ || !playerStarted_ || !currentChannel_ || !supportsSeek(*currentChannel_))
            return std::nullopt;
        auto lag = lagBehindWindowEnd(*player_);
        if (!lag) return std::nullopt;
        return std::max(0.0, *lag - liveLag_.value_or(0));
    }

    // The delay worth showing to the listener: playing, and more than buffering costs.
    std::optional<double> noticeableDelay() const {
        if (!isPlaying()) return std::nullopt;
        auto behind = secondsBehindLive();
        if (!behind || *behind <= kNoticeableDelaySeconds) return std::nullopt;
        return behind;
    }

    // Jumps to the live edge of the current stream's window (a channel that can seek).
    void seekToLive() {
        if (!player_ || !currentChannel_ || !supportsSeek(*currentChannel_)) return;
        forgetPausedMoment();
        seekToLivePosition(*player_);
    }

    // The latest resume found the paused moment gone from the window and continued from
    // the window's start instead. Cleared by the next pause or play.
    bool resumedAtWindowStart() const { return resumedAtWindowStart_; }

    // Publishes the current channel; a non-empty programme name becomes the title and
    // the channel the artist. Nothing happens before the first play.
    void updateNowPlaying(std::optional<std::string> programName) {
        if (!currentChannel_) return;
        auto center = Service<NowPlayingCenter>::get();
        if (!center) return;
        publishNowPlayingInfo(*center, programName);
        center->setPlaybackState(PlaybackState::playing);
    }

  private:
    static constexpr double kSkipInterval = 15.0;

    // With a programme name, the broadcaster stays visible beside the channel.
    void publishNowPlayingInfo(NowPlayingCenter& center,
                               const std::optional<std::string>& programName) {
        NowPlayingInfo info;
        info.isLiveStream = true;
        if (programName && !programName->empty()) {
            info.title = *programName;
            info.artist = currentChannel_->name;
            info.album = broadcasterName_;
        } else {
            info.title = currentChannel_->name;
            info.artist = broadcasterName_;
        }
        info.itemId = currentChannel_->id;
        info.canSeek = supportsSeek(*currentChannel_);
        center.setNowPlayingInfo(info);
    }

    // A title that is only repaired differently, or sent again, is no change.
    void streamTitleReceived(const std::string& raw) {
        std::string title = repairedStreamTitle(raw);
        if (title == streamTitle_ || !currentChannel_) return;
        streamTitle_ = std::move(title);
        if (auto center = Service<NowPlayingCenter>::get()) {
            publishNowPlayingInfo(*center, streamTitle_);
        }
        if (auto callback = onStreamTitleChange) callback();
    }

    // A resumed position this far past the paused one was moved by the platform.
    static constexpr double kPausedMomentSlack = 1.0;

    RadioAudioPlayer(std::string broadcasterName, Resolver resolveURL)
        : broadcasterName_(std::move(broadcasterName)), resolveURL_(std::move(resolveURL)) {}

    void startStreamIfCurrent(const Channel& channel, const std::string& url) {
        if (!currentChannel_ || currentChannel_->id != channel.id) return;
        currentURL_ = url;
        hasPlayed_ = false;
        startPlatformPlayer(url);
    }

    void startPlatformPlayer(const std::string& url) {
        auto engine = Service<MediaEngine>::get();
        if (!engine) return;
        std::shared_ptr<MediaPlayer> player = engine->makePlayer(url);
        if (!player) {
            player_.reset();
            enterFailed(
                MediaFailure{engine->unavailableReason(), true, MediaFailureKind::noPlayer});
            return;
        }
        std::weak_ptr<RadioAudioPlayer> weakSelf = this->weak_from_this();
        std::weak_ptr<MediaPlayer> weakPlayer = player;
        const std::uint64_t generation = generation_;
        // The handlers belong to the platform player, so they hold it weakly; a player
        // that has been replaced reports nothing.
        player->setStartedHandler([weakSelf, weakPlayer] {
            auto self = weakSelf.lock();
            if (!self || !self->isCurrentPlayer(weakPlayer)) return;
            self->playerStarted_ = true;
            self->awaitingAudio_ = false;
            self->hasPlayed_ = true;
            self->startedAt_ = now();
            self->liveLag_ = lagBehindWindowEnd(*self->player_);
            self->watchTimeShift(weakPlayer);
            if (self->condition_ == StreamCondition::reconnecting) {
                self->setCondition(StreamCondition::normal, "");
                self->notifyConditionChange();
            }
            if (auto callback = self->onStreamStarted) callback();
        });
        player->setFailedHandler([weakSelf, weakPlayer, generation](const MediaFailure& failure) {
            auto self = weakSelf.lock();
            if (self && self->isCurrentPlayer(weakPlayer)) self->streamFailed(generation, failure);
        });
        player->setOpeningProgressHandler([weakSelf, weakPlayer] {
            auto self = weakSelf.lock();
            if (self && self->isCurrentPlayer(weakPlayer)) self->openingRecognised_ = true;
        });
        player->setStreamTitleHandler([weakSelf, weakPlayer](const std::string& raw) {
            auto self = weakSelf.lock();
            if (self && self->isCurrentPlayer(weakPlayer)) self->streamTitleReceived(raw);
        });
        player->setVolume(volume_ * fadeLevel_);
        player->setSeekedHandler([weakSelf, weakPlayer] {
            auto self = weakSelf.lock();
            if (!self || !self->isCurrentPlayer(weakPlayer)) return;
            if (auto center = Service<NowPlayingCenter>::get()) center->positionDidJump();
            self->checkTimeShift();
        });
        player_ = std::move(player);  // releases the previous stream
        playerStarted_ = false;
        liveLag_.reset();
        announcedDelay_.reset();
        pausedAt_ = mediaTimeInvalid();
        installPositionSource();
        openingSince_ = now();
        openingRecognised_ = false;
        player_->play();
        checkStartAfter(reconnectPolicy.startTimeout, weakPlayer, generation);
    }

    // A server may accept and then say nothing, or send what is no audio; neither ends
    // the platform player by itself soon enough. An opening the engine has recognised
    // as audio is only slow, and is given longer.
    void checkStartAfter(std::chrono::milliseconds delay, std::weak_ptr<MediaPlayer> weakPlayer,
                         std::uint64_t generation) {
        std::weak_ptr<RadioAudioPlayer> weakSelf = this->weak_from_this();
        runOnMainAfter(delay, [weakSelf, weakPlayer, generation] {
            auto self = weakSelf.lock();
            if (!self || !self->isCurrentPlayer(weakPlayer) || self->playerStarted_) return;
            auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(now() - self->openingSince_);
            auto limit = self->reconnectPolicy.slowStartTimeout;
            if (self->openingRecognised_ && waited < limit) {
                self->checkStartAfter(limit - waited, weakPlayer, generation);
                return;
            }
            self->streamFailed(generation, MediaFailure{"no audio from the server", false,
                                                        MediaFailureKind::noAudio});
        });
    }

    // The current platform player is dead. It goes at once (its connection with it); a
    // stream that had played is brought back, any other is shown as failed.
    void streamFailed(std::uint64_t generation, const MediaFailure& failure) {
        bool wanted = player_ && player_->rate() > 0;
        player_.reset();
        // The stream of a channel the user has since left, or chosen again, only goes.
        if (generation != generation_) return;
        bool reconnecting = condition_ == StreamCondition::reconnecting;
        if (failure.permanent || !wanted || (!hasPlayed_ && !reconnecting)) {
            enterFailed(failure);
            return;
        }
        if (!reconnecting) {
            reconnectSince_ = now();
            reconnectAttempt_ = 0;
            setCondition(StreamCondition::reconnecting, failure.reason);
            notifyConditionChange();
        }
        scheduleReconnect();
    }

    // Reconnecting never gives up by itself: only the listener ends it.
    void scheduleReconnect() {
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now() - reconnectSince_);
        auto delay = reconnectDelay(reconnectPolicy, reconnectAttempt_, elapsed);
        ++reconnectAttempt_;
        std::weak_ptr<RadioAudioPlayer> weakSelf = this->weak_from_this();
        runOnMainAfter(delay, [weakSelf, generation = generation_, turn = ++reconnectTurn_] {
            auto self = weakSelf.lock();
            if (!self || self->generation_ != generation) return;
            // An attempt made early (the network came back) has taken this one's place.
            if (self->condition_ != StreamCondition::reconnecting || self->reconnectTurn_ != turn)
                return;
            self->startPlatformPlayer(self->currentURL_);
        });
    }

    // The way to the server may be open again (the network came back, the system woke
    // up): a stream being brought back is tried at once instead of at its next turn. An
    // attempt under way started while the way was closed, so it is replaced.
    void connectionMayWorkAgain() {
        if (condition_ != StreamCondition::reconnecting || currentURL_.empty()) return;
        reconnectSince_ = now();
        reconnectAttempt_ = 1;
        ++reconnectTurn_;
        startPlatformPlayer(currentURL_);
    }

    void watchConnectivity() {
        auto connectivity = Service<Connectivity>::get();
        if (!connectivity) return;
        std::weak_ptr<RadioAudioPlayer> weakSelf = this->weak_from_this();
        connectivity->addRestoredHandler([weakSelf] {
            if (auto self = weakSelf.lock()) self->connectionMayWorkAgain();
        });
    }

    void enterFailed(const MediaFailure& failure) {
        ++generation_;
        player_.reset();
        bool gaveUp = condition_ == StreamCondition::reconnecting;
        setCondition(StreamCondition::failed, failure.reason);
        problemKind_ = failure.kind;
        std::string name = currentChannel_ ? currentChannel_->name : std::string("stream");
        std::fprintf(stderr, "%s: %s: %s\n", name.c_str(),
                     gaveUp ? "gave up reconnecting" : "cannot play", failure.reason.c_str());
        publishPlaybackState(PlaybackState::stopped);
        notifyConditionChange();
    }

    void setCondition(StreamCondition condition, std::string problem) {
        condition_ = condition;
        problem_ = std::move(problem);
    }

    void notifyConditionChange() {
        if (auto callback = onStreamConditionChange) callback();
    }

    static std::chrono::steady_clock::time_point now() {
        auto dispatcher = Service<Dispatcher>::get();
        return dispatcher ? dispatcher->now() : std::chrono::steady_clock::now();
    }

    bool isCurrentPlayer(const std::weak_ptr<MediaPlayer>& player) const {
        auto locked = player.lock();
        return locked && locked == player_;
    }

    // The desktop reads the position of whatever platform player is current when it asks.
    void installPositionSource() {
        auto center = Service<NowPlayingCenter>::get();
        if (!center) return;
        std::weak_ptr<RadioAudioPlayer> weakSelf = this->weak_from_this();
        center->setPositionSource([weakSelf]() -> std::optional<std::int64_t> {
            auto self = weakSelf.lock();
            if (!self || !self->player_) return std::nullopt;
            // A channel that can seek is placed in its window, which is what the
            // listener moves in; others by the time they have played.
            if (self->currentChannel_ && supportsSeek(*self->currentChannel_)) {
                if (auto place = placeInWindow(*self->player_))
                    return static_cast<std::int64_t>(*place * 1e6);
            }
            MediaTime time = self->player_->currentTime();
            if (!time.isNumeric()) return std::nullopt;
            return static_cast<std::int64_t>(time.seconds() * 1e6);
        });
    }

    // The desktop shows the volume and may set it.
    void installVolumeControl() {
        auto center = Service<NowPlayingCenter>::get();
        if (!center) return;
        center->setVolume(volume_);
        std::weak_ptr<RadioAudioPlayer> weakSelf = this->weak_from_this();
        center->setVolumeHandler([weakSelf](double volume) {
            if (auto self = weakSelf.lock()) self->setVolume(volume);
        });
    }

    // The listener moved while paused: the next resume goes where they asked.
    void forgetPausedMoment() { pausedAt_ = mediaTimeInvalid(); }

    // Whether the platform kept the paused moment: it moves on with the window's start
    // once the pause has outlasted the window.
    bool movedWhilePaused() const {
        if (!player_ || !pausedAt_.isNumeric()) return false;
        MediaTime now = player_->currentTime();
        return now.isNumeric() && now.seconds() > pausedAt_.seconds() + kPausedMomentSlack;
    }

    // Looks at the delay of a playing stream every so often, for as long as the platform
    // player is the current one.
    void watchTimeShift(std::weak_ptr<MediaPlayer> weakPlayer) {
        if (!currentChannel_ || !supportsSeek(*currentChannel_)) return;
        std::weak_ptr<RadioAudioPlayer> weakSelf = this->weak_from_this();
        runOnMainAfter(kTimeShiftCheckInterval, [weakSelf, weakPlayer] {
            auto self = weakSelf.lock();
            if (!self || !self->isCurrentPlayer(weakPlayer)) return;
            self->checkTimeShift();
            self->watchTimeShift(weakPlayer);
        });
    }

    // Learns the stream's live lag (the least seen once the burst is in) and tells when
    // the delay has changed enough to show.
    void checkTimeShift() {
        if (!player_ || !playerStarted_ || !isPlaying()) return;
        if (now() - startedAt_ >= kLiveLagSettleTime) {
            if (auto lag = lagBehindWindowEnd(*player_))
                liveLag_ = liveLag_ ? std::min(*liveLag_, *lag) : *lag;
        }
        auto shown = noticeableDelay();
        bool changed = shown.has_value() != announcedDelay_.has_value() ||
                       (shown && std::abs(*shown - *announcedDelay_) >= 1.0);
        if (!changed) return;
        announcedDelay_ = shown;
        if (auto callback = onTimeShiftChange) callback();
    }

    void publishPlaybackState(PlaybackState state) {
        if (auto center = Service<NowPlayingCenter>::get()) center->setPlaybackState(state);
    }

    void notifyStateChange() {
        // A copy: the callback may replace itself while it runs.
        if (auto callback = onStateChange) callback();
    }

    void setupRemoteCommands() {
        auto center = Service<RemoteCommandCenter>::get();
        if (!center) return;
        using Status = RemoteCommandHandlerStatus;
        std::weak_ptr<RadioAudioPlayer> weak = this->weak_from_this();

        center->playCommand().addTarget([weak](const RemoteCommandEvent&) {
            auto self = weak.lock();
            if (!self || !self->currentChannel_) return Status::commandFailed;
            self->play(*self->currentChannel_);
            return Status::success;
        });
        center->pauseCommand().addTarget([weak](const RemoteCommandEvent&) {
            if (auto self = weak.lock()) self->pause();
            return Status::success;
        });
        center->togglePlayPauseCommand().addTarget([weak](const RemoteCommandEvent&) {
            auto self = weak.lock();
            if (self && self->isPlayingOrReconnecting()) {
                self->pause();
            } else if (self && self->player_) {
                self->resume();
            } else if (self && self->currentChannel_) {
                self->play(*self->currentChannel_);
            }
            return Status::success;
        });
        RemoteCommand& skipForward = center->skipForwardCommand();
        skipForward.setPreferredIntervals({kSkipInterval});
        skipForward.addTarget([weak](const RemoteCommandEvent&) {
            if (auto self = weak.lock()) self->skip(kSkipInterval);
            return Status::success;
        });
        RemoteCommand& skipBackward = center->skipBackwardCommand();
        skipBackward.setPreferredIntervals({kSkipInterval});
        skipBackward.addTarget([weak](const RemoteCommandEvent&) {
            if (auto self = weak.lock()) self->skip(-kSkipInterval);
            return Status::success;
        });
        // The track commands stand in for seeking on desktops without skip buttons, so
        // they say when they cannot seek.
        auto trackHandler = [weak](double seconds) {
            return [weak, seconds](const RemoteCommandEvent&) {
                auto self = weak.lock();
                if (!self || !self->currentChannel_ || !supportsSeek(*self->currentChannel_)) {
                    return Status::commandFailed;
                }
                self->skip(seconds);
                return Status::success;
            };
        };
        center->nextTrackCommand().addTarget(trackHandler(kSkipInterval));
        center->previousTrackCommand().addTarget(trackHandler(-kSkipInterval));
    }

    std::shared_ptr<MediaPlayer> player_;
    std::optional<Channel> currentChannel_;
    StreamCondition condition_ = StreamCondition::normal;
    std::string problem_;
    MediaFailureKind problemKind_ = MediaFailureKind::connection;
    // The address of the current channel's stream, for reconnecting.
    std::string currentURL_;
    // Counts changes of course (a play, a failure, a pause that ends reconnecting); work
    // scheduled before one finds it changed and does nothing.
    std::uint64_t generation_ = 0;
    bool playerStarted_ = false;  // the current platform player has brought audio
    bool hasPlayed_ = false;      // the current channel's stream has played since play()
    bool awaitingAudio_ = false;  // chosen to play, and no audio of it yet
    // When the current platform player began opening, and whether its engine has
    // recognised audio on the way since.
    std::chrono::steady_clock::time_point openingSince_;
    bool openingRecognised_ = false;
    int reconnectAttempt_ = 0;
    // Counts scheduled attempts; a scheduled one whose turn has passed does nothing.
    std::uint64_t reconnectTurn_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
    // How far behind the end of its window the stream plays when it is live.
    std::optional<double> liveLag_;
    // The delay last told through onTimeShiftChange; none: not noticeable.
    std::optional<double> announcedDelay_;
    MediaTime pausedAt_ = mediaTimeInvalid();
    bool resumedAtWindowStart_ = false;
    std::chrono::steady_clock::time_point reconnectSince_;
    std::string streamTitle_;
    double volume_ = 1.0;
    double fadeLevel_ = 1.0;
    std::string broadcasterName_;
    Resolver resolveURL_;
};

}  // namespace kestrum
