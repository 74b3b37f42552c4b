// SPDX-License-Identifier: GPL-3.0-or-later
#include "stations/stations_config.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/defaults/bounded_json.h"
#include "platform/linux/defaults/regular_file.h"
#include "platform/linux/files/file_watch.h"

namespace stations {
namespace {

using nlohmann::json;

// Text quoted in a reason, cut short so that a reason stays a few words whatever the file
// holds; the cut never splits a character.
std::string shortQuoted(const std::string& text) {
    constexpr std::size_t shown = 40;
    if (text.size() <= shown) return "\"" + text + "\"";
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + text.substr(0, cut) + "\u2026\"";
}

json readDocument(const std::string& path) {
    auto read = kestrum::linux::readRegularFile(path, StationsConfig::maxFileBytes);
    if (!read.content) {
        throw StationsFileError(
            kestrum::linux::describeRefusal(read, StationsConfig::maxFileBytes));
    }
    auto parsed = kestrum::linux::parseBoundedJson(*read.content, StationsConfig::maxDepth);
    if (parsed.problem) {
        throw StationsFileError(
            kestrum::linux::describeJsonProblem(*parsed.problem, StationsConfig::maxDepth));
    }
    if (!parsed.document.is_object()) throw StationsFileError("not a JSON object");
    return std::move(parsed.document);
}

// The menu, the tray item and the media controls show these texts; what they cannot
// carry is refused with the reason rather than shown cut or dropped by the desktop.
void checkLength(const std::string& text, std::size_t limit, const std::string& what) {
    if (text.size() > limit) {
        throw StationsFileError(what + " longer than " + std::to_string(limit) + " bytes");
    }
}

std::string channelLabel(std::size_t index) {
    return "channel " + std::to_string(index + 1);
}

std::string requiredText(const json& object, const char* key, std::size_t index) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null() ||
        (found->is_string() && found->get_ref<const std::string&>().empty())) {
        throw StationsFileError(channelLabel(index) + " lacks \"" + key + "\"");
    }
    if (!found->is_string()) {
        throw StationsFileError(channelLabel(index) + ": \"" + key + "\" is not text");
    }
    return found->get<std::string>();
}

// The file's optional header text under key, when it is there and not empty.
std::optional<std::string> headerText(const json& document, const char* key, std::size_t limit) {
    auto found = document.find(key);
    if (found == document.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    checkLength(text, limit, std::string("\"") + key + "\"");
    return text;
}

struct Header {
    std::optional<std::string> appName;
    std::optional<std::string> broadcaster;
    std::optional<std::string> flag;
};

Header readHeader(const json& document) {
    return {headerText(document, "appName", StationsConfig::maxNameBytes),
            headerText(document, "broadcaster", StationsConfig::maxNameBytes),
            headerText(document, "flag", StationsConfig::maxFlagBytes)};
}

}  // namespace

StationsConfig StationsConfig::fromFile(std::string path) {
    StationsConfig config;
    config.path = std::move(path);
    try {
        Header header = readHeader(readDocument(config.path));
        if (header.appName) config.appName = *header.appName;
        if (header.broadcaster) config.broadcasterName = *header.broadcaster;
        if (header.flag) config.flagEmoji = *header.flag;
    } catch (const StationsFileError&) {
    }
    return config;
}

std::vector<StationChannel> StationsConfig::loadChannels() const {
    json document = readDocument(path);
    readHeader(document);
    auto list = document.find("channels");
    if (list == document.end() || !list->is_array())
        throw StationsFileError("no \"channels\" list");
    // Shortcut entries tag a channel as slot × 10000 + position + 1, so a longer list
    // would make the tags of one slot run into the next.
    if (list->size() > maxChannels) {
        throw StationsFileError("too many channels (" + std::to_string(list->size()) +
                                "; at most " + std::to_string(maxChannels) + ")");
    }
    std::vector<StationChannel> channels;
    channels.reserve(list->size());
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        if (!entry.is_object()) throw StationsFileError(channelLabel(i) + " is not an object");
        StationChannel channel;
        channel.id = requiredText(entry, "id", i);
        channel.name = requiredText(entry, "name", i);
        checkLength(channel.name, maxNameBytes, channelLabel(i) + ": name");
        channel.url = requiredText(entry, "url", i);
        if (auto section = entry.find("section"); section != entry.end() && !section->is_null()) {
            if (!section->is_string()) {
                throw StationsFileError(channelLabel(i) + ": \"section\" is not text");
            }
            channel.section = section->get<std::string>();
            checkLength(*channel.section, maxNameBytes, channelLabel(i) + ": section");
        }
        if (auto seekable = entry.find("seekable"); seekable != entry.end()) {
            if (!seekable->is_boolean()) {
                throw StationsFileError(channelLabel(i) + ": \"seekable\" is not true or false");
            }
            channel.seekable = seekable->get<bool>();
        }
        // Channels are found by identifier everywhere, so a repeated one is a broken list.
        if (!seen.insert(channel.id).second) {
            throw StationsFileError("duplicate id " + shortQuoted(channel.id));
        }
        channels.push_back(std::move(channel));
    }
    return channels;
}

std::vector<kestrum::MenuSection<StationChannel>> StationsConfig::menuSections(
    const std::vector<StationChannel>& channels) const {
    std::vector<kestrum::MenuSection<StationChannel>> sections;
    kestrum::MenuSection<StationChannel> topLevel;
    // Runs on every menu rebuild; a long list with many sections must not cost a scan of
    // the sections per channel.
    std::unordered_map<std::string, std::size_t> sectionAt;
    for (const auto& channel : channels) {
        if (!channel.section) {
            topLevel.channels.push_back(channel);
            continue;
        }
        auto [found, added] = sectionAt.try_emplace(*channel.section, sections.size());
        if (added) sections.push_back({channel.section, {}});
        sections[found->second].channels.push_back(channel);
    }
    if (!topLevel.channels.empty()) sections.insert(sections.begin(), std::move(topLevel));
    return sections;
}

std::string historyFileNameFor(const std::string& stationsFile) {
    // FNV-1a: the same name for the same path in every build, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : stationsFile) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "history-%016llx.json", static_cast<unsigned long long>(hash));
    return name;
}

std::shared_ptr<void> StationsConfig::watchChannelList(std::function<void()> changed) const {
    return kestrum::linux::watchFile(path, std::move(changed));
}

}  // namespace stations
