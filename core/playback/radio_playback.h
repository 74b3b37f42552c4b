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
#include "core/playback/playback_snapshot.h"
#include "core/playback/reconnect_policy.h"
#include "core/shell/channel_view.h"

namespace kestrum {

// Plays one live channel at a time. A channel switch has two phases: playChannel()
// updates the player's own state and the Now Playing information at once, then resolves
// the stream address off the main thread; the stream starts on the main thread only if
// the channel is still the current one when its address arrives, which is what keeps
// fast switching correct.
//
// A stream that fails is dropped and said so (streamCondition() "failed", logged);
// choosing its channel again starts it afresh. A stream that drops after it has played is
// reconnected, one attempt at a time, as reconnectPolicy says, until the listener pauses
// or switches; the Connectivity service makes the next attempt come at once when the
// network returns.
//
// Its state is one PlaybackSnapshot, handed to onChange whenever any part of it changes.
// All calls on the main thread. The remote command handlers hold the player weakly, the
// address-resolving task strongly until it ends.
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
    PlaybackPhase phase() const;

    // How the current channel's stream fares beyond play and pause.
    enum class StreamCondition { normal, reconnecting, failed };
    StreamCondition streamCondition() const { return condition_; }
    // Why the stream failed, or what dropped it while reconnecting; empty when normal.
    const std::string& streamProblem() const { return problem_; }
    // What kind of thing failed, while streamCondition() is failed.
    MediaFailureKind streamProblemKind() const { return problemKind_; }
    // Playing, or about to again: the user's choice still stands.
    bool isPlayingOrReconnecting() const {
        return isPlaying() || condition_ == StreamCondition::reconnecting;
    }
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
        return awaitingAudio_ && channel_ && condition_ == StreamCondition::normal;
    }
    // A stream is there and held still (not: starting, failed or gone).
    bool isPaused() const { return player_ && !(player_->rate() > 0); }

    // Plays the channel, whose address the source gives off the main thread.
    void playChannel(const ChannelView& channel, AddressSource address);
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
    void publish();
    PlaybackSnapshot currentSnapshot() const;
    bool canSeek() const { return channel_ && channel_->canSeek; }
    void publishNowPlayingInfo(const std::optional<std::string>& programName);
    void streamTitleReceived(const std::string& raw);
    void startStreamIfCurrent(const std::string& channelId, const std::string& url);
    void startPlatformPlayer(const std::string& url);
    void streamStarted();
    void checkStartAfter(std::chrono::milliseconds delay, std::weak_ptr<MediaPlayer> weakPlayer,
                         std::uint64_t generation);
    void streamFailed(std::uint64_t generation, const MediaFailure& failure);
    void scheduleReconnect();
    void connectionMayWorkAgain();
    void enterFailed(const MediaFailure& failure);
    void setCondition(StreamCondition condition, std::string problem);
    bool isCurrentPlayer(const std::weak_ptr<MediaPlayer>& player) const;
    void installPositionSource();
    void installVolumeControl();
    void watchConnectivity();
    void setupRemoteCommands();
    void forgetPausedMoment();
    bool movedWhilePaused() const;
    void watchTimeShift(std::weak_ptr<MediaPlayer> weakPlayer);
    void checkTimeShift();

    std::shared_ptr<MediaPlayer> player_;
    std::optional<ChannelView> channel_;
    AddressSource address_;
    PlaybackSnapshot published_;
    StreamCondition condition_ = StreamCondition::normal;
    std::string problem_;
    MediaFailureKind problemKind_ = MediaFailureKind::connection;
    // The address of the current channel's stream, for reconnecting.
    std::string currentURL_;
    // Counts changes of course (a play, a failure, a pause that ends reconnecting); work
    // scheduled before one finds it changed and does nothing.
    std::uint64_t generation_ = 0;
    bool playerStarted_ = false;  // the current platform player has brought audio
    bool hasPlayed_ = false;      // the current channel's stream has played since a play
    bool awaitingAudio_ = false;  // chosen to play, and no audio of it yet
    bool userPaused_ = false;     // the listener paused the current channel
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
