// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/playback/media_engine.h"
#include "core/playback/media_time.h"
#include "core/playback/now_playing_presenter.h"
#include "core/playback/playback_snapshot.h"
#include "core/playback/playback_transitions.h"
#include "core/playback/reconnect_policy.h"
#include "core/shell/channel_view.h"

namespace kestrum {

// Plays one live channel at a time. Where it stands is one phase (idle, connecting,
// playing, paused, reconnecting, failed), moved on only by the table of
// playback_transitions.h: what the listener asks for, and what the current stream and
// the network report. A channel switch has two steps: the phase changes at once, then
// the stream address is found off the main thread; the stream opens only if the play it
// belongs to is still the current one when its address arrives, which is what keeps fast
// switching correct.
//
// A stream that fails before it was heard is dropped and said so (phase failed, logged);
// choosing its channel again starts it afresh. A stream that drops after it has played is
// reconnected, one attempt at a time, as reconnectPolicy says, until the listener pauses
// or switches; the Connectivity service makes the next attempt come at once when the
// network returns.
//
// Its state is one PlaybackSnapshot, which the desktop's media controls render and
// onChange hands on whenever any part of it changes. All calls on the main thread. The
// remote command handlers hold the player weakly, the address-resolving task strongly
// until it ends.
class RadioPlayback : public std::enable_shared_from_this<RadioPlayback> {
  public:
    // Gives the stream address of the channel being played; runs off the main thread and
    // never fails (one that throws ends its play like a switch that was overtaken).
    using AddressSource = std::function<std::string()>;
    using SnapshotHandler = std::function<void(const PlaybackSnapshot&)>;

    virtual ~RadioPlayback();
    RadioPlayback(const RadioPlayback&) = delete;
    RadioPlayback& operator=(const RadioPlayback&) = delete;

    // Called with the new state whenever it differs from the last one handed out.
    SnapshotHandler onChange;
    ReconnectPolicy reconnectPolicy;

    const PlaybackSnapshot& snapshot() const { return published_; }
    PlaybackPhase phase() const { return phase_; }

    // How the current channel's stream fares beyond play and pause, as seen in the phase.
    enum class StreamCondition { normal, reconnecting, failed };
    StreamCondition streamCondition() const {
        if (phase_ == PlaybackPhase::failed) return StreamCondition::failed;
        if (phase_ == PlaybackPhase::reconnecting) return StreamCondition::reconnecting;
        return StreamCondition::normal;
    }
    // Why the stream failed, or what dropped it while reconnecting; empty otherwise.
    const std::string& streamProblem() const { return problem_; }
    // What kind of thing failed, while failed.
    MediaFailureKind streamProblemKind() const { return problemKind_; }
    // Playing, or about to (again): the listener's choice to play stands.
    bool isPlayingOrReconnecting() const { return isChosenToPlay(phase_); }
    const std::optional<ChannelView>& currentChannelView() const { return channel_; }

    // What the current channel's stream says is on air, repaired for display; empty
    // while it says nothing (and after every play until it does).
    const std::string& streamTitle() const { return streamTitle_; }

    // 0 (silent) to 1 (as the stream is); kept across channels and streams.
    double volume() const { return volume_; }
    // Clamped to 0…1; the playing stream and every later one take it. A value that is
    // no number is ignored.
    void setVolume(double volume);
    // A share of the volume (0…1) that plays for now, as a fade-out sets it; the volume
    // itself, which the listener sees and which is kept, stays as it is.
    void setFadeLevel(double level);

    // The platform player of the current stream while it is heard or held paused; null
    // otherwise. For reading its window and saving from it: hold it weakly, so that it
    // still goes when the stream does.
    std::shared_ptr<MediaPlayer> startedPlatformPlayer() const {
        return holdsHeardStream() ? player_ : nullptr;
    }

    bool isPlaying() const { return phase_ == PlaybackPhase::playing; }
    // A channel was chosen to play and its audio has not begun yet (its address is being
    // found, or its stream opens).
    bool isConnecting() const { return phase_ == PlaybackPhase::connecting; }
    bool isPaused() const { return phase_ == PlaybackPhase::paused; }

    // Plays the channel, whose address the source gives off the main thread.
    void playChannel(const ChannelView& channel, AddressSource address);
    // The play just chosen keeps trying until its audio begins, at the reconnect policy's
    // pace and at once when the network returns (a play at login, before the network is
    // up): it shows as connecting meanwhile, never as failed, unless trying again cannot
    // help. The listener's next choice or pause ends it.
    void keepTryingUntilHeard();
    void pause();
    void resume();
    void togglePause();

    // Moves the position by the given seconds inside the live window, never past
    // either end of its last range.
    void skip(double seconds);
    // Seconds the current stream plays behind the live edge, for a channel that can seek
    // and a stream with a window; the server's burst at the start is not counted.
    std::optional<double> secondsBehindLive() const;
    // The delay worth showing to the listener: playing, and more than buffering costs.
    std::optional<double> noticeableDelay() const;
    // Jumps to the live edge of the current stream's window (a channel that can seek).
    void seekToLive();
    // The latest resume found the paused moment gone from the window and continued from
    // the window's start instead. Cleared by the next pause or play.
    bool resumedAtWindowStart() const { return resumedAtWindowStart_; }

    // Publishes the current channel; a non-empty programme name becomes the title and
    // the channel the artist. Nothing happens before the first play.
    void updateNowPlaying(std::optional<std::string> programName);

  protected:
    explicit RadioPlayback(std::string broadcasterName);
    // Joins the desktop's media controls and the network watch; once, after creation.
    void attachToServices();

  private:
    // Moves the machine on by the event, doing what its row says; an event without a row
    // for the phase changes nothing.
    void handle(PlaybackEvent event, const MediaFailure* failure = nullptr);
    void apply(PlaybackEffect effect, const MediaFailure* failure);
    bool holdsHeardStream() const {
        return player_ && (phase_ == PlaybackPhase::playing || phase_ == PlaybackPhase::paused);
    }
    void publish();
    PlaybackSnapshot currentSnapshot() const;
    bool canSeek() const { return channel_ && channel_->canSeek; }
    void startAfresh();
    void resolveAddress();
    void streamTitleReceived(const std::string& raw);
    void addressArrived(std::uint64_t generation, const std::string& url);
    void startPlatformPlayer(const std::string& url);
    void noteStarted();
    void holdStill();
    void resumeHeld();
    void releaseStream();
    void checkStartAfter(std::chrono::milliseconds delay, std::weak_ptr<MediaPlayer> weakPlayer);
    void streamFailed(const std::weak_ptr<MediaPlayer>& player, const MediaFailure& failure);
    void beginReconnect(const MediaFailure& failure);
    void scheduleRetry();
    void retryNow();
    void retryFromStart();
    void connectionMayWorkAgain();
    void enterFailed(const MediaFailure& failure);
    bool isCurrentPlayer(const std::weak_ptr<MediaPlayer>& player) const;
    void installPositionSource();
    void installVolumeControl();
    void watchConnectivity();
    void setupRemoteCommands();
    void forgetPausedMoment();
    bool movedWhilePaused() const;
    void watchTimeShift(std::weak_ptr<MediaPlayer> weakPlayer);
    void checkTimeShift();

    PlaybackPhase phase_ = PlaybackPhase::idle;
    // The current channel's stream: opening, heard, held paused or reconnecting.
    std::shared_ptr<MediaPlayer> player_;
    // The previous channel's stream, held still until the new one replaces it, so the
    // engine can hand its output on.
    std::shared_ptr<MediaPlayer> leaving_;
    std::optional<ChannelView> channel_;
    AddressSource address_;
    PlaybackSnapshot published_;
    NowPlayingPresenter nowPlaying_;
    std::string problem_;
    MediaFailureKind problemKind_ = MediaFailureKind::connection;
    // The address of the current channel's stream, for reconnecting.
    std::string currentURL_;
    // Counts changes of course (a play, a failure, a pause that lets an opening go); work
    // scheduled before one finds it changed and does nothing.
    std::uint64_t generation_ = 0;
    std::string programme_;
    bool retriesOpening_ = false;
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
    // The delay last published; none: not noticeable.
    std::optional<double> announcedDelay_;
    MediaTime pausedAt_ = mediaTimeInvalid();
    bool resumedAtWindowStart_ = false;
    std::chrono::steady_clock::time_point reconnectSince_;
    std::string streamTitle_;
    double volume_ = 1.0;
    double fadeLevel_ = 1.0;
    std::string broadcasterName_;
};

}  // namespace kestrum
