// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/playback/media_engine.h"
#include "core/playback/media_time.h"

namespace kestrum::testing {

// A platform player that only records what it is asked; a test sets its time line
// and fires its started and seeked handlers.
class FakeMediaPlayer final : public MediaPlayer, public MediaItem {
  public:
    // One recorded request, with both tolerances kept so a test can tell an exact seek from a
    // loose one.
    struct Seek {
        MediaTime target;
        MediaTime toleranceBefore;
        MediaTime toleranceAfter;
    };

    explicit FakeMediaPlayer(std::string url) : url(std::move(url)) {}

    // Changes the rate at once but doesn't report a start; that takes a separate fireStarted(), so
    // a test can hold the player between the two.
    void play() override {
        ++playCalls;
        currentRate = 1;
    }
    void pause() override {
        ++pauseCalls;
        currentRate = 0;
    }
    float rate() const override { return currentRate; }
    // The player serves as its own item, so the pointer is valid only while the player lives.
    // Clearing hasItem imitates a player with nothing loaded.
    MediaItem* currentItem() override { return hasItem ? this : nullptr; }
    MediaTime currentTime() const override { return time; }
    void seekToTime(const MediaTime& target, const MediaTime& toleranceBefore,
                    const MediaTime& toleranceAfter) override {
        // Neither time nor the seeked handler is touched. To complete a seek, a test sets time and
        // then calls fireSeeked().
        seeks.push_back({target, toleranceBefore, toleranceAfter});
    }
    void setStartedHandler(std::function<void()> handler) override { started = std::move(handler); }
    void setSeekedHandler(std::function<void()> handler) override { seeked = std::move(handler); }
    void setFailedHandler(std::function<void(const MediaFailure&)> handler) override {
        failed = std::move(handler);
    }
    void setStreamTitleHandler(std::function<void(const std::string&)> handler) override {
        titleChanged = std::move(handler);
    }
    void setVolume(double value) override { volume = value; }
    std::vector<MediaTimeRange> seekableTimeRanges() const override { return ranges; }

    // Without a handler the title is dropped, not kept for one that is set later; the other fire
    // methods do the same.
    void fireStreamTitle(const std::string& raw) {
        if (titleChanged) titleChanged(raw);
    }

    void fireStarted() {
        if (started) started();
    }
    void fireSeeked() {
        if (seeked) seeked();
    }
    // With the defaults this reports a connection failure that isn't permanent. The rate isn't
    // changed, so a player that was playing still reports 1.
    void fireFailed(std::string reason, bool permanent = false,
                    MediaFailureKind kind = MediaFailureKind::connection) {
        if (failed) failed(MediaFailure{std::move(reason), permanent, kind});
    }

    std::string url;
    float currentRate = 0;
    int playCalls = 0;
    int pauseCalls = 0;
    bool hasItem = true;
    MediaTime time = mediaTimeZero();
    std::vector<MediaTimeRange> ranges;
    std::vector<Seek> seeks;
    std::function<void()> started;
    std::function<void()> seeked;
    std::function<void(const MediaFailure&)> failed;
    std::function<void(const std::string&)> titleChanged;
    double volume = -1;  // -1: never set
};

// Makes fake players and remembers every one, also after it has been released.
class FakeMediaEngine final : public MediaEngine {
  public:
    std::shared_ptr<MediaPlayer> makePlayer(const std::string& url) override {
        // Returns before anything is recorded, so refused requests don't add to count().
        if (unavailable) return nullptr;
        auto player = std::make_shared<FakeMediaPlayer>(url);
        // Stored as a weak pointer, so the engine doesn't keep the player alive and released()
        // shows when the code under test has let go of it. Entries are not removed, which keeps
        // the indexes stable.
        made.push_back(player);
        return player;
    }

    std::size_t count() const { return made.size(); }
    // The index-th player made; null once it has been released.
    std::shared_ptr<FakeMediaPlayer> player(std::size_t index) const {
        // An index that was never made throws std::out_of_range. The returned pointer shares
        // ownership, so while a test holds it released() stays false for that player.
        return made.at(index).lock();
    }
    bool released(std::size_t index) const { return made.at(index).expired(); }

    std::vector<std::weak_ptr<FakeMediaPlayer>> made;
    // Makes no players, like an engine whose media library is missing.
    bool unavailable = false;
};

}  // namespace kestrum::testing
