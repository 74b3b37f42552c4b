#pragma once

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
struct StationsConfig {
    using Channel = StationChannel;

    std::string appName = "Kestrum Stations";
    std::string broadcasterName = "Kestrum Stations";
    std::string flagEmoji = "\U0001F4FB";
    std::string path;

    // Takes the names and the flag from the file when it can be read; a file that is
    // missing or invalid now keeps the defaults and fails later, in loadChannels.
    static StationsConfig fromFile(std::string path);

    // Reads the file afresh on every call; throws StationsFileError when it is missing or invalid.
    std::vector<StationChannel> loadChannels() const;
    std::vector<kestrum::MenuSection<StationChannel>> menuSections(
        const std::vector<StationChannel>& channels) const;
};

struct StationsFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace stations
