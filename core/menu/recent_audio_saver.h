// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/playback/media_engine.h"
#include "core/shell/menu.h"

namespace kestrum {

// "Save Last 5 Minutes": writes the last minutes the listener heard of a time-shifted
// stream, the stream's own bytes, into the user's music folder, named after the channel
// and the time. The writing happens off the main loop while playback goes on; the desktop
// says how it went in a notification (and a failure on stderr too), and a failed save
// leaves no file behind. All calls on the main thread.
class RecentAudioSaver final : public std::enable_shared_from_this<RecentAudioSaver> {
  public:
    // What is saved at most, and the window a stream needs before it can be saved.
    static constexpr double kSpanSeconds = 300;
    static constexpr double kLeastWindowSeconds = 10;
    static constexpr const char* saveAction = "saveRecentAudio";

    struct Source {
        std::weak_ptr<MediaPlayer> player;
        std::string channelName;
    };
    // The span of the player's window to save: up to the position, at most kSpanSeconds.
    struct Span {
        double from = 0;
        double to = 0;
    };

    // appName prefixes the warnings it logs (Service<Logger>).
    static std::shared_ptr<RecentAudioSaver> create(std::string appName);
    RecentAudioSaver(const RecentAudioSaver&) = delete;
    RecentAudioSaver& operator=(const RecentAudioSaver&) = delete;

    // The stream to save from, when a seekable channel's stream plays or stands paused.
    std::function<std::optional<Source>()> currentSource;
    // Whether the item can be chosen may have changed (a save began or ended, the window
    // has grown long enough).
    std::function<void()> onChange;

    // Whether there is something to save and no save is under way; a stream whose window
    // is still too short is looked at again once it may be long enough (onChange then).
    bool possible();
    // The item, enabled when saving is possible (as possible() said just before).
    std::shared_ptr<MenuItem> menuItem(bool possible);
    void save();
    bool saving() const { return saving_; }

    // The span to save from the player's last seekable range and its position; none
    // while the range is shorter than kLeastWindowSeconds.
    static std::optional<Span> spanToSave(MediaPlayer& player);
    // "<Channel> <YYYY-MM-DD HH.MM>.<extension>", the channel's name made fit for a file
    // name: no folder separators, no control characters, no leading dot.
    static std::string fileName(std::string_view channel, const std::tm& localTime,
                                std::string_view extension);

  private:
    explicit RecentAudioSaver(std::string appName) : appName_(std::move(appName)) {}
    void write(Source source, std::string folder, std::string name);
    void finished(const std::string& savedPath, const std::string& problem);
    void changed();
    void recheckWhenLongEnough(MediaPlayer& player);

    std::string appName_;
    bool saving_ = false;
    bool recheckScheduled_ = false;
};

}  // namespace kestrum
