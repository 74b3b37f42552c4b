// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/radio_playback.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/playback/connectivity.h"
#include "core/playback/now_playing.h"
#include "core/playback/remote_commands.h"
#include "core/playback/stream_title.h"
#include "core/playback/time_shift.h"
#include "core/shell/dispatch.h"
#include "core/shell/logger.h"
#include "core/shell/service.h"

namespace kestrum {

namespace {

constexpr double kSkipInterval = 15.0;
// A resumed position this far past the paused one was moved by the platform.
constexpr double kPausedMomentSlack = 1.0;

std::chrono::steady_clock::time_point now() {
    auto dispatcher = Service<Dispatcher>::get();
    return dispatcher ? dispatcher->now() : std::chrono::steady_clock::now();
}

void publishPlaybackState(PlaybackState state) {
    if (auto center = Service<NowPlayingCenter>::get()) center->setPlaybackState(state);
}

}  // namespace

RadioPlayback::RadioPlayback(std::string broadcasterName)
    : broadcasterName_(std::move(broadcasterName)) {}

RadioPlayback::~RadioPlayback() = default;

void RadioPlayback::attachToServices() {
    installPositionSource();
    installVolumeControl();
    setupRemoteCommands();
    watchConnectivity();
}

PlaybackPhase RadioPlayback::phase() const {
    if (!channel_) return PlaybackPhase::idle;
    if (condition_ == StreamCondition::failed) return PlaybackPhase::failed;
    if (condition_ == StreamCondition::reconnecting) return PlaybackPhase::reconnecting;
    if (userPaused_) return PlaybackPhase::paused;
    if (awaitingAudio_) return PlaybackPhase::connecting;
    if (isPlaying()) return PlaybackPhase::playing;
    // Resumed while its address is still being found: it plays as soon as it is there.
    return player_ ? PlaybackPhase::paused : PlaybackPhase::connecting;
}

PlaybackSnapshot RadioPlayback::currentSnapshot() const {
    PlaybackSnapshot snapshot;
    if (channel_) {
        snapshot.channelId = channel_->id;
        snapshot.channelName = channel_->name;
    }
    snapshot.phase = phase();
    snapshot.failureReason = problem_;
    snapshot.failureKind =
        condition_ == StreamCondition::failed ? problemKind_ : MediaFailureKind::connection;
    snapshot.streamTitle = streamTitle_;
    snapshot.behindLive = announcedDelay_;
    snapshot.volume = volume_;
    snapshot.resumedAtWindowStart = resumedAtWindowStart_;
    return snapshot;
}

void RadioPlayback::publish() {
    PlaybackSnapshot snapshot = currentSnapshot();
    if (snapshot == published_) return;
    published_ = std::move(snapshot);
    // A copy: the handler may replace itself while it runs.
    if (auto handler = onChange) handler(published_);
}

void RadioPlayback::setVolume(double volume) {
    if (std::isnan(volume)) return;
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == volume_) return;
    volume_ = volume;
    if (player_) player_->setVolume(volume_ * fadeLevel_);
    if (auto center = Service<NowPlayingCenter>::get()) center->setVolume(volume_);
    publish();
}

void RadioPlayback::setFadeLevel(double level) {
    if (std::isnan(level)) return;
    fadeLevel_ = std::clamp(level, 0.0, 1.0);
    if (player_) player_->setVolume(volume_ * fadeLevel_);
}

void RadioPlayback::playChannel(const ChannelView& channel, AddressSource address) {
    if (player_) player_->pause();
    resumedAtWindowStart_ = false;
    channel_ = channel;
    address_ = std::move(address);
    currentURL_.clear();  // until this channel's address arrives
    awaitingAudio_ = true;
    userPaused_ = false;
    streamTitle_.clear();
    setCondition(StreamCondition::normal, "");
    ++generation_;  // whatever the previous stream still had scheduled is void
    updateNowPlaying(std::nullopt);
    publish();
    // Every play has its own task; it is never cancelled, and whether it still matters
    // is decided when its address arrives.
    runInBackground([self = shared_from_this(), address = address_, id = channel.id,
                     back = MainThreadReturn()]() mutable {
        std::optional<std::string> url;
        try {
            url = address();
        } catch (...) {
            // A source must always give an address; one that throws anyway ends its task
            // like a switch that was overtaken.
        }
        // The player goes back to the main thread either way: its last reference must
        // not be dropped on a worker.
        back.post([self = std::move(self), id = std::move(id), url = std::move(url)] {
            if (url) self->startStreamIfCurrent(id, *url);
        });
    });
}

void RadioPlayback::pause() {
    // Only the current channel's stream, once heard, is held where it is; the one
    // left behind by a switch is not the channel's.
    const bool heard =
        player_ && playerStarted_ && !awaitingAudio_ && condition_ == StreamCondition::normal;
    pausedAt_ = heard ? player_->currentTime() : mediaTimeInvalid();
    resumedAtWindowStart_ = false;
    announcedDelay_.reset();
    awaitingAudio_ = false;
    userPaused_ = channel_.has_value();
    if (heard) {
        player_->pause();
    } else if (player_ || condition_ == StreamCondition::reconnecting) {
        // Nothing is heard yet (the stream opens) or any more (it is being brought
        // back): the attempt stops, so no sound can begin behind a "Paused", and
        // resuming starts the channel afresh.
        ++generation_;
        player_.reset();
        setCondition(StreamCondition::normal, "");
    }
    // A stream whose address is still being found is not started when it arrives.
    publishPlaybackState(PlaybackState::paused);
    publish();
}

void RadioPlayback::resume() {
    // Nothing chosen, or the chosen channel is opening already.
    if (!channel_ || isConnecting()) return;
    // A failed stream has nothing to resume: it starts afresh; so does one that was
    // stopped before its sound began.
    if (condition_ != StreamCondition::normal || (!player_ && !currentURL_.empty())) {
        playChannel(*channel_, address_);
        return;
    }
    // Without a time-shift window to move in, the listener could never get back to live:
    // such a stream resumes live, afresh.
    if (player_ && playerStarted_ && !canSeek()) {
        playChannel(*channel_, address_);
        return;
    }
    userPaused_ = false;
    // Still waiting for its address: it starts when that arrives.
    if (!player_) awaitingAudio_ = true;
    resumedAtWindowStart_ = movedWhilePaused();
    if (player_) player_->play();
    // The state change shows the delay; only later changes need telling.
    announcedDelay_ = noticeableDelay();
    publishPlaybackState(PlaybackState::playing);
    publish();
}

// Choosing the current channel again, the middle click and the desktop's play/pause
// key: a checked channel pauses, whether it plays, opens or is being brought back; any
// other resumes.
void RadioPlayback::togglePause() {
    if (!channel_) return;
    if (isPlayingOrReconnecting() || isConnecting())
        pause();
    else
        resume();
}

void RadioPlayback::skip(double seconds) {
    if (!player_) return;
    MediaItem* item = player_->currentItem();
    if (!item) return;
    if (!canSeek()) return;
    MediaTime position = player_->currentTime();
    MediaTime offset = mediaTimeMakeWithSeconds(seconds, kPreferredSkipTimescale);
    MediaTime target = mediaTimeAdd(position, offset);
    auto ranges = item->seekableTimeRanges();
    if (ranges.empty()) return;
    MediaTime destination = cmTimeClamp(target, ranges.back());
    forgetPausedMoment();
    player_->seekToTime(destination, mediaTimeZero(), mediaTimeZero());
}

std::optional<double> RadioPlayback::secondsBehindLive() const {
    if (!player_ || !playerStarted_ || !canSeek()) return std::nullopt;
    auto lag = lagBehindWindowEnd(*player_);
    if (!lag) return std::nullopt;
    return std::max(0.0, *lag - liveLag_.value_or(0));
}

std::optional<double> RadioPlayback::noticeableDelay() const {
    if (!isPlaying()) return std::nullopt;
    auto behind = secondsBehindLive();
    if (!behind || *behind <= kNoticeableDelaySeconds) return std::nullopt;
    return behind;
}

void RadioPlayback::seekToLive() {
    if (!player_ || !canSeek()) return;
    forgetPausedMoment();
    seekToLivePosition(*player_);
}

void RadioPlayback::updateNowPlaying(std::optional<std::string> programName) {
    if (!channel_ || !Service<NowPlayingCenter>::get()) return;
    publishNowPlayingInfo(programName);
    publishPlaybackState(PlaybackState::playing);
}

// With a programme name, the broadcaster stays visible beside the channel.
void RadioPlayback::publishNowPlayingInfo(const std::optional<std::string>& programName) {
    auto center = Service<NowPlayingCenter>::get();
    if (!center || !channel_) return;
    NowPlayingInfo info;
    info.isLiveStream = true;
    if (programName && !programName->empty()) {
        info.title = *programName;
        info.artist = channel_->name;
        info.album = broadcasterName_;
    } else {
        info.title = channel_->name;
        info.artist = broadcasterName_;
    }
    info.itemId = channel_->id;
    info.canSeek = channel_->canSeek;
    center->setNowPlayingInfo(info);
}

// A title that is only repaired differently, or sent again, is no change.
void RadioPlayback::streamTitleReceived(const std::string& raw) {
    std::string title = repairedStreamTitle(raw);
    if (title == streamTitle_ || !channel_) return;
    streamTitle_ = std::move(title);
    publishNowPlayingInfo(streamTitle_);
    publish();
}

void RadioPlayback::startStreamIfCurrent(const std::string& channelId, const std::string& url) {
    if (!channel_ || channel_->id != channelId) return;
    currentURL_ = url;
    hasPlayed_ = false;
    if (userPaused_) return;  // paused before it could begin: resuming starts it
    startPlatformPlayer(url);
}

void RadioPlayback::startPlatformPlayer(const std::string& url) {
    auto engine = Service<MediaEngine>::get();
    if (!engine) return;
    std::shared_ptr<MediaPlayer> player = engine->makePlayer(url);
    if (!player) {
        player_.reset();
        enterFailed(MediaFailure{engine->unavailableReason(), true, MediaFailureKind::noPlayer});
        return;
    }
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    std::weak_ptr<MediaPlayer> weakPlayer = player;
    const std::uint64_t generation = generation_;
    // The handlers belong to the platform player, so they hold it weakly; a player that
    // has been replaced reports nothing.
    player->setStartedHandler([weakSelf, weakPlayer] {
        auto self = weakSelf.lock();
        if (self && self->isCurrentPlayer(weakPlayer)) {
            self->streamStarted();
            self->watchTimeShift(weakPlayer);
        }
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
    publish();
}

void RadioPlayback::streamStarted() {
    playerStarted_ = true;
    awaitingAudio_ = false;
    hasPlayed_ = true;
    startedAt_ = now();
    liveLag_ = lagBehindWindowEnd(*player_);
    if (condition_ == StreamCondition::reconnecting) setCondition(StreamCondition::normal, "");
    publish();
}

// A server may accept and then say nothing, or send what is no audio; neither ends the
// platform player by itself soon enough. An opening the engine has recognised as audio is
// only slow, and is given longer.
void RadioPlayback::checkStartAfter(std::chrono::milliseconds delay,
                                    std::weak_ptr<MediaPlayer> weakPlayer,
                                    std::uint64_t generation) {
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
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
        self->streamFailed(
            generation, MediaFailure{"no audio from the server", false, MediaFailureKind::noAudio});
    });
}

// The current platform player is dead. It goes at once (its connection with it); a
// stream that had played is brought back, any other is shown as failed.
void RadioPlayback::streamFailed(std::uint64_t generation, const MediaFailure& failure) {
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
        publish();
    }
    scheduleReconnect();
}

// Reconnecting never gives up by itself: only the listener ends it.
void RadioPlayback::scheduleReconnect() {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - reconnectSince_);
    auto delay = reconnectDelay(reconnectPolicy, reconnectAttempt_, elapsed);
    ++reconnectAttempt_;
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    runOnMainAfter(delay, [weakSelf, generation = generation_, turn = ++reconnectTurn_] {
        auto self = weakSelf.lock();
        if (!self || self->generation_ != generation) return;
        // An attempt made early (the network came back) has taken this one's place.
        if (self->condition_ != StreamCondition::reconnecting || self->reconnectTurn_ != turn)
            return;
        self->startPlatformPlayer(self->currentURL_);
    });
}

// The way to the server may be open again (the network came back, the system woke up):
// a stream being brought back is tried at once instead of at its next turn. An attempt
// under way started while the way was closed, so it is replaced.
void RadioPlayback::connectionMayWorkAgain() {
    if (condition_ != StreamCondition::reconnecting || currentURL_.empty()) return;
    reconnectSince_ = now();
    reconnectAttempt_ = 1;
    ++reconnectTurn_;
    startPlatformPlayer(currentURL_);
}

void RadioPlayback::watchConnectivity() {
    auto connectivity = Service<Connectivity>::get();
    if (!connectivity) return;
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    connectivity->addRestoredHandler([weakSelf] {
        if (auto self = weakSelf.lock()) self->connectionMayWorkAgain();
    });
}

void RadioPlayback::enterFailed(const MediaFailure& failure) {
    ++generation_;
    player_.reset();
    bool gaveUp = condition_ == StreamCondition::reconnecting;
    setCondition(StreamCondition::failed, failure.reason);
    problemKind_ = failure.kind;
    std::string name = channel_ ? channel_->name : std::string("stream");
    log(LogLevel::warning, "playback",
        name + ": " + (gaveUp ? "gave up reconnecting" : "cannot play") + ": " + failure.reason);
    publishPlaybackState(PlaybackState::stopped);
    publish();
}

void RadioPlayback::setCondition(StreamCondition condition, std::string problem) {
    condition_ = condition;
    problem_ = std::move(problem);
}

bool RadioPlayback::isCurrentPlayer(const std::weak_ptr<MediaPlayer>& player) const {
    auto locked = player.lock();
    return locked && locked == player_;
}

// The desktop reads the position of whatever platform player is current when it asks.
void RadioPlayback::installPositionSource() {
    auto center = Service<NowPlayingCenter>::get();
    if (!center) return;
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    center->setPositionSource([weakSelf]() -> std::optional<std::int64_t> {
        auto self = weakSelf.lock();
        if (!self || !self->player_) return std::nullopt;
        // A channel that can seek is placed in its window, which is what the listener
        // moves in; others by the time they have played.
        if (self->canSeek()) {
            if (auto place = placeInWindow(*self->player_))
                return static_cast<std::int64_t>(*place * 1e6);
        }
        MediaTime time = self->player_->currentTime();
        if (!time.isNumeric()) return std::nullopt;
        return static_cast<std::int64_t>(time.seconds() * 1e6);
    });
}

// The desktop shows the volume and may set it.
void RadioPlayback::installVolumeControl() {
    auto center = Service<NowPlayingCenter>::get();
    if (!center) return;
    center->setVolume(volume_);
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    center->setVolumeHandler([weakSelf](double volume) {
        if (auto self = weakSelf.lock()) self->setVolume(volume);
    });
}

// The listener moved while paused: the next resume goes where they asked.
void RadioPlayback::forgetPausedMoment() {
    pausedAt_ = mediaTimeInvalid();
}

// Whether the platform kept the paused moment: it moves on with the window's start once
// the pause has outlasted the window.
bool RadioPlayback::movedWhilePaused() const {
    if (!player_ || !pausedAt_.isNumeric()) return false;
    MediaTime position = player_->currentTime();
    return position.isNumeric() && position.seconds() > pausedAt_.seconds() + kPausedMomentSlack;
}

// Looks at the delay of a playing stream every so often, for as long as the platform
// player is the current one.
void RadioPlayback::watchTimeShift(std::weak_ptr<MediaPlayer> weakPlayer) {
    if (!canSeek()) return;
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    runOnMainAfter(kTimeShiftCheckInterval, [weakSelf, weakPlayer] {
        auto self = weakSelf.lock();
        if (!self || !self->isCurrentPlayer(weakPlayer)) return;
        self->checkTimeShift();
        self->watchTimeShift(weakPlayer);
    });
}

// Learns the stream's live lag (the least seen once the burst is in) and tells when the
// delay has changed enough to show.
void RadioPlayback::checkTimeShift() {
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
    publish();
}

void RadioPlayback::setupRemoteCommands() {
    auto center = Service<RemoteCommandCenter>::get();
    if (!center) return;
    using Status = RemoteCommandHandlerStatus;
    std::weak_ptr<RadioPlayback> weak = weak_from_this();

    center->playCommand().addTarget([weak](const RemoteCommandEvent&) {
        auto self = weak.lock();
        if (!self || !self->channel_) return Status::commandFailed;
        self->playChannel(*self->channel_, self->address_);
        return Status::success;
    });
    center->pauseCommand().addTarget([weak](const RemoteCommandEvent&) {
        if (auto self = weak.lock()) self->pause();
        return Status::success;
    });
    center->togglePlayPauseCommand().addTarget([weak](const RemoteCommandEvent&) {
        if (auto self = weak.lock()) self->togglePause();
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
    // The track commands stand in for seeking on desktops without skip buttons, so they
    // say when they cannot seek.
    auto trackHandler = [weak](double seconds) {
        return [weak, seconds](const RemoteCommandEvent&) {
            auto self = weak.lock();
            if (!self || !self->canSeek()) return Status::commandFailed;
            self->skip(seconds);
            return Status::success;
        };
    };
    center->nextTrackCommand().addTarget(trackHandler(kSkipInterval));
    center->previousTrackCommand().addTarget(trackHandler(-kSkipInterval));
}

}  // namespace kestrum
