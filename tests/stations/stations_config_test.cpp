#include <gtest/gtest.h>

#include <fstream>

#include "core/shell/radio_config.h"
#include "stations/stations_config.h"
#include "tests/support/desktop_env.h"

namespace stations {
namespace {

static_assert(kestrum::RadioAppConfig<StationsConfig>);

class StationsFile : public ::testing::Test {
protected:
    std::string write(const std::string& content) {
        std::ofstream(path) << content;
        return path;
    }
    kestrum::testing::TemporaryDirectory dir;
    std::string path = dir.path() + "/stations.json";
};

TEST_F(StationsFile, ReadsNamesChannelsAndSectionsInFirstSeenOrder) {
    auto config = StationsConfig::fromFile(write(R"({
      "appName": "Local Radio", "broadcaster": "Loopback FM", "flag": "🇸🇰",
      "channels": [
        {"id": "a", "name": "Alpha", "url": "http://127.0.0.1:1/a.mp3", "section": "Music"},
        {"id": "b", "name": "Beta", "url": "http://127.0.0.1:1/b.mp3"},
        {"id": "c", "name": "Gamma", "url": "http://127.0.0.1:1/c.mp3", "section": "Talk", "seekable": false},
        {"id": "d", "name": "Delta", "url": "http://127.0.0.1:1/d.mp3", "section": "Music"}
      ]})"));
    EXPECT_EQ(config.appName, "Local Radio");
    EXPECT_EQ(config.broadcasterName, "Loopback FM");
    EXPECT_EQ(config.flagEmoji, "🇸🇰");

    auto channels = config.loadChannels();
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(kestrum::resolveStreamURL(config, channels[2]), "http://127.0.0.1:1/c.mp3");
    EXPECT_FALSE(kestrum::supportsSeek(channels[2]));
    EXPECT_TRUE(kestrum::supportsSeek(channels[0]));

    auto sections = config.menuSections(channels);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, std::nullopt);
    EXPECT_EQ(sections[0].channels.at(0).id, "b");
    EXPECT_EQ(sections[1].title, "Music");
    ASSERT_EQ(sections[1].channels.size(), 2u);
    EXPECT_EQ(sections[1].channels[1].id, "d");
    EXPECT_EQ(sections[2].title, "Talk");
    EXPECT_TRUE(config.menuSections({}).empty());
}

TEST_F(StationsFile, BrokenFilesFailTheLoadAndAMendedFileLoads) {
    const char* broken[] = {
        "",                                                     // empty
        "{ not json",                                           // syntax
        "[1, 2]",                                               // not an object
        R"({"channels": {}})",                                  // not a list
        R"({"channels": [{"id": "a", "name": "A"}]})",          // no url
        R"({"channels": [{"id": "a", "name": "A", "url": "u", "seekable": "yes"}]})",
        R"({"channels": [{"id": "a", "name": "A", "url": "u"}, {"id": "a", "name": "B", "url": "v"}]})",
    };
    for (const char* content : broken) {
        SCOPED_TRACE(content);
        auto config = StationsConfig::fromFile(write(content));
        EXPECT_THROW(config.loadChannels(), StationsFileError);
        EXPECT_EQ(config.appName, "Kestrum Stations");
    }
    auto missing = StationsConfig::fromFile(dir.path() + "/nowhere.json");
    EXPECT_THROW(missing.loadChannels(), StationsFileError);

    write(R"({"channels": [{"id": "a", "name": "A", "url": "http://127.0.0.1:1/a.mp3"}]})");
    auto config = StationsConfig::fromFile(path);
    EXPECT_EQ(config.loadChannels().size(), 1u) << "each load reads the file again";
}

}  // namespace
}  // namespace stations
