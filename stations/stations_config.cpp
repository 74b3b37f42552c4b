#include "stations/stations_config.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

namespace stations {
namespace {

using nlohmann::json;

json readDocument(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw StationsFileError("cannot open " + path);
    json document = json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw StationsFileError(path + " is not a JSON object");
    }
    return document;
}

std::string requiredText(const json& object, const char* key, std::size_t index) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get<std::string>().empty()) {
        throw StationsFileError("channel " + std::to_string(index) + " needs a text \"" + key + "\"");
    }
    return found->get<std::string>();
}

}  // namespace

StationsConfig StationsConfig::fromFile(std::string path) {
    StationsConfig config;
    config.path = std::move(path);
    try {
        json document = readDocument(config.path);
        auto text = [&](const char* key, std::string& field) {
            if (auto found = document.find(key); found != document.end() && found->is_string() &&
                                                 !found->get<std::string>().empty()) {
                field = found->get<std::string>();
            }
        };
        text("appName", config.appName);
        text("broadcaster", config.broadcasterName);
        text("flag", config.flagEmoji);
    } catch (const StationsFileError&) {
    }
    return config;
}

std::vector<StationChannel> StationsConfig::loadChannels() const {
    json document = readDocument(path);
    auto list = document.find("channels");
    if (list == document.end() || !list->is_array()) throw StationsFileError("no \"channels\" array");
    std::vector<StationChannel> channels;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        if (!entry.is_object()) throw StationsFileError("channel " + std::to_string(i) + " is not an object");
        StationChannel channel;
        channel.id = requiredText(entry, "id", i);
        channel.name = requiredText(entry, "name", i);
        channel.url = requiredText(entry, "url", i);
        if (auto section = entry.find("section"); section != entry.end() && !section->is_null()) {
            if (!section->is_string()) throw StationsFileError("channel " + std::to_string(i) + ": bad section");
            channel.section = section->get<std::string>();
        }
        if (auto seekable = entry.find("seekable"); seekable != entry.end()) {
            if (!seekable->is_boolean()) throw StationsFileError("channel " + std::to_string(i) + ": bad seekable");
            channel.seekable = seekable->get<bool>();
        }
        // Channels are found by identifier everywhere, so a repeated one is a broken list.
        if (!seen.insert(channel.id).second) throw StationsFileError("identifier repeated: " + channel.id);
        channels.push_back(std::move(channel));
    }
    return channels;
}

std::vector<kestrum::MenuSection<StationChannel>> StationsConfig::menuSections(
    const std::vector<StationChannel>& channels) const {
    std::vector<kestrum::MenuSection<StationChannel>> sections;
    kestrum::MenuSection<StationChannel> topLevel;
    for (const auto& channel : channels) {
        if (!channel.section) {
            topLevel.channels.push_back(channel);
            continue;
        }
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const auto& s) { return s.title == channel.section; });
        if (section == sections.end()) {
            sections.push_back({channel.section, {}});
            section = sections.end() - 1;
        }
        section->channels.push_back(channel);
    }
    if (!topLevel.channels.empty()) sections.insert(sections.begin(), std::move(topLevel));
    return sections;
}

}  // namespace stations
