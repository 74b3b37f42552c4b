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

PlaybackSnapshot RadioPlayback::currentSnapshot() const {
    PlaybackSnapshot snapshot;
    if (channel_) {
        snapshot.channelId = channel_->id;
        snapshot.channelName = channel_->name;
    }
    snapshot.phase = phase_;
    snapshot.failureReason = problem_;
    snapshot.failureKind =
        phase_ == PlaybackPhase::failed ? problemKind_ : MediaFailureKind::connection;
    snapshot.streamTitle = streamTitle_;
    snapshot.programme = programme_;
    snapshot.behindLive = announcedDelay_;
    snapshot.volume = volume_;
    snapshot.resumedAtWindowStart = resumedAtWindowStart_;
    return snapshot;
}

// Every surface renders the one snapshot: the desktop's media controls here, the tray
// through onChange.
void RadioPlayback::publish() {
    PlaybackSnapshot snapshot = currentSnapshot();
    if (snapshot == published_) return;
    published_ = std::move(snapshot);
    nowPlaying_.render(published_, canSeek(), broadcasterName_);
    // A copy: the handler may replace itself while it runs.
    if (auto handler = onChange) handler(published_);
}

void RadioPlayback::setVolume(double volume) {
    if (std::isnan(volume)) return;
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == volume_) return;
    volume_ = volume;
    if (player_) player_->setVolume(volume_ * fadeLevel_);
    publish();
}

void RadioPlayback::setFadeLevel(double level) {
    if (std::isnan(level)) return;
    fadeLevel_ = std::clamp(level, 0.0, 1.0);
    if (player_) player_->setVolume(volume_ * fadeLevel_);
}

void RadioPlayback::handle(PlaybackEvent event, const MediaFailure* failure) {
    PlaybackFacts facts;
    facts.holdsHeardStream = holdsHeardStream();
    facts.canSeek = canSeek();
    facts.failureIsPermanent = failure && failure->permanent;
    facts.retriesOpening = retriesOpening_;
    auto row = findTransition(phase_, event, facts);
    if (!row) return;
    phase_ = row->to;
    apply(row->effect, failure);
    const std::uint64_t generation = generation_;
    publish();
    // The surfaces hear of a new play before its address is looked for; a play chosen
    // meanwhile (by whoever heard) looks for its own.
    if (row->effect == PlaybackEffect::startAfresh && generation == generation_) resolveAddress();
}

void RadioPlayback::apply(PlaybackEffect effect, const MediaFailure* failure) {
    static const MediaFailure unknown{"could not open the stream"};
    switch (effect) {
        case PlaybackEffect::startAfresh:
            startAfresh();
            break;
        case PlaybackEffect::openStream:
            startPlatformPlayer(currentURL_);
            break;
        case PlaybackEffect::holdStill:
            holdStill();
            break;
        case PlaybackEffect::resumeHeld:
            resumeHeld();
            break;
        case PlaybackEffect::release:
            releaseStream();
            break;
        case PlaybackEffect::noteStarted:
            noteStarted();
            break;
        case PlaybackEffect::fail:
            enterFailed(failure ? *failure : unknown);
            break;
        case PlaybackEffect::beginReconnect:
            beginReconnect(failure ? *failure : unknown);
            break;
        case PlaybackEffect::scheduleRetry:
            scheduleRetry();
            break;
        case PlaybackEffect::retryNow:
            retryNow();
            break;
        case PlaybackEffect::retryFromStart:
            retryFromStart();
            break;
    }
}

void RadioPlayback::playChannel(const ChannelView& channel, AddressSource address) {
    channel_ = channel;
    address_ = std::move(address);
    handle(PlaybackEvent::choose);
}

void RadioPlayback::keepTryingUntilHeard() {
    if (phase_ != PlaybackPhase::connecting) return;
    retriesOpening_ = true;
    reconnectSince_ = now();
    reconnectAttempt_ = 0;
}

void RadioPlayback::pause() {
    handle(PlaybackEvent::pause);
}

void RadioPlayback::resume() {
    handle(PlaybackEvent::resume);
}

// Choosing the current channel again, the middle click and the desktop's play/pause
// key: a checked channel pauses, whether it plays, opens or is being brought back; any
// other resumes.
void RadioPlayback::togglePause() {
    handle(PlaybackEvent::toggle);
}

// Whatever the channel had is let go (a stream still heard is held still until the new
// one replaces it), and its address is found off the main thread.
void RadioPlayback::startAfresh() {
    ++generation_;  // whatever the previous stream still had scheduled is void
    if (player_) {
        player_->pause();
        leaving_ = std::move(player_);
    }
    resumedAtWindowStart_ = false;
    retriesOpening_ = false;
    currentURL_.clear();
    streamTitle_.clear();
    programme_.clear();
    problem_.clear();
    announcedDelay_.reset();
    pausedAt_ = mediaTimeInvalid();
}

void RadioPlayback::resolveAddress() {
    // Every play has its own task; it is never cancelled, and whether it still matters
    // is decided when its address arrives.
    runInBackground([self = shared_from_this(), address = address_, generation = generation_,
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
        back.post([self = std::move(self), generation, url = std::move(url)] {
            if (url) self->addressArrived(generation, *url);
        });
    });
}

void RadioPlayback::addressArrived(std::uint64_t generation, const std::string& url) {
    if (generation != generation_) return;
    currentURL_ = url;
    handle(PlaybackEvent::addressArrived);
}

// Only a heard stream is held where it is; its window keeps the paused moment.
void RadioPlayback::holdStill() {
    pausedAt_ = player_->currentTime();
    resumedAtWindowStart_ = false;
    announcedDelay_.reset();
    player_->pause();
}

void RadioPlayback::resumeHeld() {
    resumedAtWindowStart_ = movedWhilePaused();
    player_->play();
    // The state change shows the delay; only later changes need telling.
    announcedDelay_ = noticeableDelay();
}

// Nothing is heard yet (the stream opens) or any more (it is being brought back, or it
// broke while held): the attempt stops, so no sound can begin behind a "Paused".
void RadioPlayback::releaseStream() {
    ++generation_;
    retriesOpening_ = false;
    player_.reset();
    leaving_.reset();
    problem_.clear();
    pausedAt_ = mediaTimeInvalid();
    resumedAtWindowStart_ = false;
    announcedDelay_.reset();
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
    if (!holdsHeardStream() || !canSeek()) return std::nullopt;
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
    if (!channel_) return;
    programme_ = programName.value_or("");
    publish();
}

// A title that is only repaired differently, or sent again, is no change.
void RadioPlayback::streamTitleReceived(const std::string& raw) {
    std::string title = repairedStreamTitle(raw);
    if (title == streamTitle_ || !channel_) return;
    streamTitle_ = std::move(title);
    publish();
}

void RadioPlayback::startPlatformPlayer(const std::string& url) {
    auto engine = Service<MediaEngine>::get();
    if (!engine) return;
    std::shared_ptr<MediaPlayer> player = engine->makePlayer(url);
    leaving_.reset();
    if (!player) {
        // Nothing here can play: a failure no retry helps, decided by the table like any.
        player_.reset();
        MediaFailure failure{engine->unavailableReason(), true, MediaFailureKind::noPlayer};
        handle(PlaybackEvent::streamFailed, &failure);
        return;
    }
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    std::weak_ptr<MediaPlayer> weakPlayer = player;
    // The handlers belong to the platform player, so they hold it weakly; a player that
    // has been replaced reports nothing.
    player->setStartedHandler([weakSelf, weakPlayer] {
        auto self = weakSelf.lock();
        if (self && self->isCurrentPlayer(weakPlayer)) {
            self->handle(PlaybackEvent::audioBegan);
            self->watchTimeShift(weakPlayer);
        }
    });
    player->setFailedHandler([weakSelf, weakPlayer](const MediaFailure& failure) {
        if (auto self = weakSelf.lock()) self->streamFailed(weakPlayer, failure);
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
    player_ = std::move(player);  // releases the previous attempt
    liveLag_.reset();
    announcedDelay_.reset();
    pausedAt_ = mediaTimeInvalid();
    installPositionSource();
    openingSince_ = now();
    openingRecognised_ = false;
    player_->play();
    checkStartAfter(reconnectPolicy.startTimeout, weakPlayer);
}

void RadioPlayback::noteStarted() {
    retriesOpening_ = false;
    startedAt_ = now();
    liveLag_ = lagBehindWindowEnd(*player_);
    problem_.clear();
}

// A server may accept and then say nothing, or send what is no audio; neither ends the
// platform player by itself soon enough. An opening the engine has recognised as audio is
// only slow, and is given longer.
void RadioPlayback::checkStartAfter(std::chrono::milliseconds delay,
                                    std::weak_ptr<MediaPlayer> weakPlayer) {
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    runOnMainAfter(delay, [weakSelf, weakPlayer] {
        auto self = weakSelf.lock();
        if (!self || !self->isCurrentPlayer(weakPlayer)) return;
        if (self->phase_ != PlaybackPhase::connecting &&
            self->phase_ != PlaybackPhase::reconnecting)
            return;
        auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(now() - self->openingSince_);
        auto limit = self->reconnectPolicy.slowStartTimeout;
        if (self->openingRecognised_ && waited < limit) {
            self->checkStartAfter(limit - waited, weakPlayer);
            return;
        }
        self->streamFailed(
            weakPlayer, MediaFailure{"no audio from the server", false, MediaFailureKind::noAudio});
    });
}

// The current platform player is dead: the phase decides whether the channel fails, is
// brought back, or (held paused) simply lets it go. A stream of a channel the listener
// has since left, or chosen again, only goes.
void RadioPlayback::streamFailed(const std::weak_ptr<MediaPlayer>& player,
                                 const MediaFailure& failure) {
    if (!isCurrentPlayer(player)) return;
    player_.reset();  // its connection goes with it
    handle(PlaybackEvent::streamFailed, &failure);
}

void RadioPlayback::beginReconnect(const MediaFailure& failure) {
    ++generation_;
    reconnectSince_ = now();
    reconnectAttempt_ = 0;
    problem_ = failure.reason;
    announcedDelay_.reset();
    scheduleRetry();
}

// Reconnecting never gives up by itself: only the listener ends it.
void RadioPlayback::scheduleRetry() {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - reconnectSince_);
    auto delay = reconnectDelay(reconnectPolicy, reconnectAttempt_, elapsed);
    ++reconnectAttempt_;
    std::weak_ptr<RadioPlayback> weakSelf = weak_from_this();
    runOnMainAfter(delay, [weakSelf, generation = generation_, turn = ++reconnectTurn_] {
        auto self = weakSelf.lock();
        if (!self || self->generation_ != generation) return;
        // An attempt made early (the network came back) has taken this one's place.
        if (self->reconnectTurn_ != turn) return;
        self->handle(PlaybackEvent::retryDue);
    });
}

// The way to the server may be open again (the network came back, the system woke up):
// a stream being brought back is tried at once instead of at its next turn. An attempt
// under way started while the way was closed, so it is replaced.
void RadioPlayback::connectionMayWorkAgain() {
    handle(PlaybackEvent::networkBack);
}

void RadioPlayback::retryNow() {
    ++reconnectTurn_;  // a scheduled attempt still to come is void
    startPlatformPlayer(currentURL_);
}

// The attempts' pace starts over from the first, which has just been made.
void RadioPlayback::retryFromStart() {
    reconnectSince_ = now();
    reconnectAttempt_ = 1;
    retryNow();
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
    retriesOpening_ = false;
    player_.reset();
    leaving_.reset();
    problem_ = failure.reason;
    problemKind_ = failure.kind;
    announcedDelay_.reset();
    std::string name = channel_ ? channel_->name : std::string("stream");
    log(LogLevel::warning, "playback", name + ": cannot play: " + failure.reason);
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
    if (!isPlaying() || !player_) return;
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
        self->resume();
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
