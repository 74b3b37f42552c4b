// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/playback/media_failure.h"
#include "core/playback/media_time.h"
#include "core/shell/service.h"

namespace kestrum {

// The stream a platform player is playing.
class MediaItem {
  public:
    virtual ~MediaItem() = default;
    // The ranges that may be sought, sorted by start; may be empty.
    virtual std::vector<MediaTimeRange> seekableTimeRanges() const = 0;
};

// One stream being played. All calls on the main thread.
class MediaPlayer {
  public:
    virtual ~MediaPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The user's intended speed: 0 while paused, 1 while playing (also while buffering).
    virtual float rate() const = 0;
    virtual MediaItem* currentItem() = 0;
    virtual MediaTime currentTime() const = 0;
    // Starts a seek and returns; a target outside the window lands safely inside it.
    virtual void seekToTime(const MediaTime& target, const MediaTime& toleranceBefore,
                            const MediaTime& toleranceAfter) = 0;
    // Called on the main thread when the first audio of the stream has been decoded.
    virtual void setStartedHandler(std::function<void()> handler) = 0;
    // Called on the main thread each time a seek has landed.
    virtual void setSeekedHandler(std::function<void()> handler) = 0;
    // Called on the main thread, at most once, when the stream could not be opened or
    // has ended (a live stream that ends has failed). The player is dead afterwards.
    virtual void setFailedHandler(std::function<void(const MediaFailure&)> handler) = 0;
    // Called on the main thread when the stream's own word on what is on air (an ICY
    // StreamTitle, a title in timed metadata) changes, with the bytes as the stream sent
    // them; "" when it no longer says. Engines that cannot tell never call it.
    virtual void setStreamTitleHandler(std::function<void(const std::string&)> /*handler*/) {}
    // Called on the main thread while the stream is still opening, each time what has
    // arrived is recognised as a format the engine plays but it needs more before it can
    // start (a station at a low bit rate that sends a large tag first takes seconds more).
    // Engines that cannot tell never call it.
    virtual void setOpeningProgressHandler(std::function<void()> /*handler*/) {}
    // The user's volume, 0 (silent) to 1 (as the stream is); how it maps onto the
    // signal is the engine's matter. Applies from now on, also before play().
    virtual void setVolume(double /*volume*/) {}
    // Writes the stream's own bytes (as received, not re-encoded) from one time of its
    // seekable ranges to another into the file, without holding up playback; done is
    // called on the main thread with "" once the file is whole, else with why not (a
    // partial file may then be left for the caller to remove). Engines that cannot,
    // never write.
    virtual void writeStreamBytes(double /*fromSeconds*/, double /*toSeconds*/,
                                  const std::string& /*path*/,
                                  std::function<void(const std::string& problem)> done) {
        done("saving the stream is not supported");
    }
    // The file name extension of the stream's own format ("mp3"); empty while unknown.
    virtual std::string streamFileExtension() const { return {}; }
};

// Seeks to the end of the last seekable range, the live edge.
void seekToLivePosition(MediaPlayer& player);

// Makes platform players. A player that is released goes inert at once; its
// resources are freed off the main thread.
class MediaEngine {
  public:
    virtual ~MediaEngine() = default;
    // None when no stream can be played at all; unavailableReason() then says why.
    virtual std::shared_ptr<MediaPlayer> makePlayer(const std::string& url) = 0;
    virtual std::string unavailableReason() const { return "no media engine"; }
};

}  // namespace kestrum
