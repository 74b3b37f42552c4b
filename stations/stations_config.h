// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/shell/menu_section.h"

namespace stations {

struct StationChannel {
    std::string id;
    std::string name;
    std::string url;
    std::optional<std::string> section;
    bool seekable = true;

    std::string streamURL() const { return url; }
    bool supportsSeek() const { return seekable; }
};

// A station list read from a JSON file:
//   { "appName": "...", "broadcaster": "...", "flag": "📻",
//     "channels": [ { "id": "...", "name": "...", "url": "...",
//                     "section": "...", "seekable": false }, ... ] }
// "section" and "seekable" are optional. Channels without a section stand at the top
// level; sections keep the order in which they first appear.
//
// A list the desktop could not show is refused with the reason: a file over
// maxFileBytes or nested deeper than maxDepth, more than maxChannels channels, names and
// section titles over maxNameBytes, a flag over maxFlagBytes, text that is not UTF-8.
struct StationsConfig {
    using Channel = StationChannel;

    static constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;
    static constexpr int maxDepth = 64;
    // Shortcut tags leave room for 9,999 channel positions per slot.
    static constexpr std::size_t maxChannels = 9999;
    static constexpr std::size_t maxNameBytes = 256;
    // A flag is one or two emoji (a regional-indicator pair is 8 bytes) or a few letters.
    static constexpr std::size_t maxFlagBytes = 16;

    std::string appName = "Kestrum Stations";
    std::string broadcasterName = "Kestrum Stations";
    std::string flagEmoji = "\U0001F4FB";
    std::string path;

    // Takes the names and the flag from the file when it can be read; a file that is
    // missing or invalid now keeps the defaults and fails later, in loadChannels.
    static StationsConfig fromFile(std::string path);

    // Reads the file afresh on every call; throws StationsFileError when it is missing or
    // invalid, whose what() names the cause in a few words ("file missing", "channel 3
    // lacks "url"") for the error menu.
    std::vector<StationChannel> loadChannels() const;
    std::vector<kestrum::MenuSection<StationChannel>> menuSections(
        const std::vector<StationChannel>& channels) const;
    // Calls changed on the main loop whenever the file has been edited (and left alone
    // for a moment), for as long as the handle is held.
    std::shared_ptr<void> watchChannelList(std::function<void()> changed) const;
};

// The file that keeps what was heard from the list at this absolute path: each list has
// its own Recently Played ("history-<16 hex digits>.json", the same for the same path).
std::string historyFileNameFor(const std::string& stationsFile);

struct StationsFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace stations
