// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "core/shell/radio_config.h"
#include "stations/stations_config.h"
#include "tests/support/bounded_call.h"
#include "tests/support/desktop_env.h"

namespace stations {
namespace {

// Gives station lists on disk to StationsConfig and checks what comes of them: names, channels and
// menu sections, or a StationsFileError with words for the user. The work has two stages. fromFile
// takes the header and keeps the defaults when it cannot, without throwing; loadChannels is where
// a bad file is reported. The fixture supplies a folder and a path, small builders compose the
// JSON, and a table pairs each refused file with its exact reason.
static_assert(kestrum::RadioAppConfig<StationsConfig>);

class StationsFile : public ::testing::Test {
  protected:
    // Replaces what the file held and closes it before returning, so the path can go straight to
    // fromFile.
    std::string write(const std::string& content) {
        std::ofstream(path) << content;
        return path;
    }
    kestrum::testing::TemporaryDirectory dir;
    // Has to stay below `dir`: members are initialised in order of declaration, and this one reads
    // the folder's path.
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

    // Beta has no section and comes first, although Alpha stands before it in the file. The titled
    // sections follow as first seen: Music with a and d, then Talk with c.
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
        "",                                             // empty
        "{ not json",                                   // syntax
        "[1, 2]",                                       // not an object
        R"({"channels": {}})",                          // not a list
        R"({"channels": [{"id": "a", "name": "A"}]})",  // no url
        R"({"channels": [{"id": "a", "name": "A", "url": "u", "seekable": "yes"}]})",
        R"({"channels": [{"id": "a", "name": "A", "url": "u"}, {"id": "a", "name": "B", "url": "v"}]})",
    };
    for (const char* content : broken) {
        SCOPED_TRACE(content);
        // This must not throw: the player still needs a name to show, and the error waits for
        // loadChannels.
        auto config = StationsConfig::fromFile(write(content));
        EXPECT_THROW(config.loadChannels(), StationsFileError);
        EXPECT_EQ(config.appName, "Kestrum Stations");
    }
    auto missing = StationsConfig::fromFile(dir.path() + "/nowhere.json");
    EXPECT_THROW(missing.loadChannels(), StationsFileError);

    // The mended list goes to the path the broken ones used, so an earlier failure must not stick
    // to it.
    write(R"({"channels": [{"id": "a", "name": "A", "url": "http://127.0.0.1:1/a.mp3"}]})");
    auto config = StationsConfig::fromFile(path);
    EXPECT_EQ(config.loadChannels().size(), 1u) << "each load reads the file again";
}

// The objects stand without the enclosing brackets, so that a caller can append more. Ids run c0,
// c1 and so on, because a repeated id would be refused; the name and address may repeat.
std::string channelList(std::size_t count, const std::string& name = "Channel") {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) list += ",";
        list += R"({"id": "c)" + std::to_string(i) + R"(", "name": ")" + name +
                R"(", "url": "http://127.0.0.1:1/s.mp3"})";
    }
    return list;
}

// Both arguments are pasted in unescaped, which lets a case put malformed values where it needs
// them.
std::string stationsWith(const std::string& channels, const std::string& flag = "📻") {
    return R"({"appName": "Hostile FM", "flag": ")" + flag + R"(", "channels": [)" + channels +
           "]}";
}

// A list the desktop cannot show is refused at once, and the reason is words a user can
// act on. Each case: how the path is made, and the reason.
struct RefusedCase {
    // Becomes part of the test's name, where GoogleTest allows no spaces or punctuation.
    const char* name;
    // Leaves at the path whatever the load is to meet, which may be nothing.
    std::function<void(const std::string& path)> make;
    // Compared as a whole, with its line, column and channel numbers.
    std::string reason;
};

// GoogleTest finds this by its name and argument type; without it a failure would print the
// struct's raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

// A free function, since the table's lambdas have no fixture to call write() on.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Columns count characters from one, not bytes. In NotUtf8 the Ž is column 14 and the stray byte
// 15, though Ž takes two bytes. In NotJson the "oops" starts at column 17 of the second line.
const RefusedCase refusedCases[] = {
    {"Missing", [](const std::string&) {}, "file missing"},
    {"Folder", [](const std::string& p) { std::filesystem::create_directory(p); },
     "a directory, not a file"},
    {"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
     "a FIFO, not a file"},
    {"FiveMebibytes",
     [](const std::string& p) {
         // The list itself is valid and JSON allows trailing spaces, so the size alone refuses it:
         // 5 << 20 is 5242880 bytes, against 4194304.
         writeText(p, stationsWith(channelList(1)) + std::string(5 << 20, ' '));
     },
     "larger than 4 MiB"},
    {"NestedHundredThousandDeep",
     [](const std::string& p) {
         // The brackets balance, so only the depth is wrong. A parser that recurses without a
         // limit could run out of stack here.
         writeText(p, R"({"x": )" + std::string(100000, '[') + std::string(100000, ']') + "}");
     },
     "nested deeper than 64 levels"},
    {"NotJson", [](const std::string& p) { writeText(p, "{\n  \"channels\": [ oops"); },
     "not JSON at line 2 column 17"},
    {"NotUtf8", [](const std::string& p) { writeText(p, "{\"appName\": \"Ž\xc5\"}"); },
     "not UTF-8 text at line 1 column 15"},
    {"NumberBeyondADouble",
     [](const std::string& p) { writeText(p, "{\"channels\": [],\n \"x\": 1e999}"); },
     "number out of range at line 2 column 7"},
    {"HundredThousandDigits",
     [](const std::string& p) {
         // Column 95 is the minus sign: stationsWith puts 52 characters before the channel, with
         // the flag counted as one, and 42 more come before the number.
         writeText(p, stationsWith(R"({"id": "a", "name": "A", "url": "u", "n": -)" +
                                   std::string(100000, '9') + "}"));
     },
     "number out of range at line 1 column 95"},
    {"NotAnObject", [](const std::string& p) { writeText(p, "[1, 2]"); }, "not a JSON object"},
    {"NoList", [](const std::string& p) { writeText(p, R"({"channels": {}})"); },
     "no \"channels\" list"},
    {"TenThousandChannels",
     [](const std::string& p) { writeText(p, stationsWith(channelList(10000))); },
     "too many channels (10000; at most 9999)"},
    {"LongName",
     [](const std::string& p) {
         // One byte over the limit, in the second channel; channels are counted from one.
         writeText(p,
                   stationsWith(channelList(1) + "," + R"({"id": "long", "url": "u", "name": ")" +
                                std::string(257, 'n') + "\"}"));
     },
     "channel 2: name longer than 256 bytes"},
    {"LongSection",
     [](const std::string& p) {
         writeText(p, stationsWith(R"({"id": "a", "name": "A", "url": "u", "section": ")" +
                                   std::string(300, 's') + "\"}"));
     },
     "channel 1: section longer than 256 bytes"},
    {"LongFlag",
     [](const std::string& p) {
         std::string flag;
         // Each flag is two code points of four bytes, so 300 of them make 2400 bytes.
         for (int i = 0; i < 300; ++i) flag += "🇨🇿";
         writeText(p, stationsWith(channelList(1), flag));
     },
     "\"flag\" longer than 16 bytes"},
    {"LongAppName",
     [](const std::string& p) {
         // fromFile passes over a header like this, but loadChannels still refuses the file.
         writeText(p, R"({"appName": ")" + std::string(50 * 1024, 'a') + R"(", "channels": []})");
     },
     "\"appName\" longer than 256 bytes"},
    {"ChannelWithoutUrl",
     [](const std::string& p) { writeText(p, stationsWith(R"({"id": "a", "name": "A"})")); },
     "channel 1 lacks \"url\""},
    {"UrlNotText",
     [](const std::string& p) {
         writeText(p, stationsWith(R"({"id": "a", "name": "A", "url": 7})"));
     },
     "channel 1: \"url\" is not text"},
    {"DuplicateId",
     [](const std::string& p) {
         writeText(p, stationsWith(R"({"id": "x", "name": "A", "url": "u"},
                                     {"id": "x", "name": "B", "url": "v"})"));
     },
     "duplicate id \"x\""},
    {"LongDuplicateIdIsShortened",
     [](const std::string& p) {
         // The é takes bytes 40 and 41 of the id. The shortened form stops before it, and the 5000
         // letters after it stay out of the message.
         std::string id = std::string(39, 'i') + "é" + std::string(5000, 'j');
         writeText(p, stationsWith(R"({"id": ")" + id + R"(", "name": "A", "url": "u"},
                                     {"id": ")" +
                                   id + R"(", "name": "B", "url": "v"})"));
     },
     "duplicate id \"" + std::string(39, 'i') + "…\""},
};

class RefusedList : public StationsFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedList, FailsAtOnceWithTheReason) {
    GetParam().make(path);
    // The lambda takes a copy, so a load that overruns its time holds no reference to the fixture.
    auto file = path;
    // The limit turns a hang into a failure: opening a FIFO to read normally blocks until someone
    // writes.
    auto outcome = kestrum::testing::callWithin(std::chrono::seconds(20), [file] {
        auto config = StationsConfig::fromFile(file);
        try {
            config.loadChannels();
            // Matches no reason in the table, so a list that loads after all fails the comparison.
            return std::string("loaded");
        } catch (const StationsFileError& error) {
            return std::string(error.what());
        }
    });
    ASSERT_TRUE(outcome.has_value()) << "the load did not return";
    EXPECT_EQ(*outcome, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedList, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationsFile, ListsAtTheLimitsLoad) {
    const std::string longest(256, 'n');
    // 9998 channels and the last one make 9999, the most allowed, and the name is exactly 256
    // bytes. One more of either is refused in the table above.
    auto config = StationsConfig::fromFile(write(stationsWith(
        channelList(9998) + R"(, {"id": "last", "url": "u", "name": ")" + longest + "\"}",
        "🇨🇿🇸🇰")));
    EXPECT_EQ(config.flagEmoji, "🇨🇿🇸🇰") << "two flags are 16 bytes";
    auto channels = config.loadChannels();
    ASSERT_EQ(channels.size(), 9999u);
    EXPECT_EQ(channels.back().name, longest);
}

TEST_F(StationsFile, AHeaderTheDesktopCannotShowKeepsTheDefaults) {
    // Each value is one byte too long: 257 for the name, and 16 + 1 for the flag.
    auto config = StationsConfig::fromFile(
        write(R"({"appName": ")" + std::string(257, 'a') + R"(", "flag": "🇨🇿🇸🇰x"})"));
    EXPECT_EQ(config.appName, "Kestrum Stations");
    EXPECT_EQ(config.flagEmoji, "\U0001F4FB");
}

}  // namespace
TEST(StationsHistory, EachListKeepsItsOwnHistoryFile) {
    const std::string jazz = historyFileNameFor("/home/a/jazz.json");
    EXPECT_EQ(jazz, historyFileNameFor("/home/a/jazz.json"));
    EXPECT_NE(jazz, historyFileNameFor("/home/a/news.json"));
    // The same file name in another folder differs too, so the whole path counts.
    EXPECT_NE(jazz, historyFileNameFor("/home/b/jazz.json"));
    // The length is fixed: "history-", 16 characters and ".json" make 29.
    EXPECT_EQ(jazz.size(), std::string("history-0123456789abcdef.json").size());
    // Without a slash the result is a single file name and cannot lead into another folder.
    EXPECT_EQ(jazz.find('/'), std::string::npos);
}

}  // namespace stations
