// SPDX-License-Identifier: GPL-3.0-or-later
// Recently Played through the real desktop protocols: ICY titles from the local stream
// fixture, the submenu as a panel reads it, the file that keeps it across a restart, and
// the CLIPBOARD as a pasting X client gets it.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/clipboard/selection_reader.h"
#include "tests/e2e/desktop_harness.h"
#include "tests/support/live_stream_fixture.h"

namespace kestrum::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);

class RecentlyPlayedEndToEnd : public DesktopHarness {
  protected:
    void SetUp() override {
        DesktopHarness::SetUp();
        stationsFile_ = configHome() + "/stations.json";
        std::ofstream(stationsFile_) << R"({"appName": "Loopback Radio", "flag": "📻",
            "channels": [{"id": "alpha", "name": "Alpha", "url": ")"
                                     << stream_.url("/a.mp3") << R"("}]})";
    }

    // Audio at the pace it is heard: mpv applies a title when playback reaches it.
    void launchStations() { launch("kestrum-stations", {"--audio-output=null", stationsFile_}); }

    bool titleOnAir(const std::string& title) {
        return spinUntil(
            [&] {
                auto menu = layout();
                return !menu.root.children.empty() && menu.root.children[0].label == title;
            },
            kPatience);
    }

    // The submenu's items as a panel shows them once it has opened it.
    std::vector<std::string> recentlyPlayed() {
        auto menu = layout();
        const auto* item = menu.root.find("Recently Played");
        if (!item) return {"<missing>"};
        EXPECT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_, item->id, "opened"), "");
        std::vector<std::string> out;
        menu = layout();
        for (const auto& child : menu.root.find("Recently Played")->children)
            out.push_back(child.type == "separator" ? "-" : child.label);
        return out;
    }

    // The history files of the station lists opened so far, by name.
    std::vector<std::string> historyFiles() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(
                 stateHome() + "/cz.pelio.KestrumStations", error)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("history")) names.push_back(name);
        }
        return names;
    }

    static LiveStreamFixture::Options icyServer() {
        LiveStreamFixture::Options options;
        options.icy = true;
        return options;
    }

    LiveStreamFixture stream_{icyServer()};
    std::string stationsFile_;
};

// "14:05  Title — Channel" without the time, which depends on when the test runs.
std::vector<std::string> withoutTimes(std::vector<std::string> labels) {
    static const std::regex time("^[0-2][0-9]:[0-5][0-9]  ");
    for (auto& label : labels) {
        if (std::regex_search(label, time)) label = label.substr(7);
    }
    return labels;
}

TEST_F(RecentlyPlayedEndToEnd, TitlesHeardAreListedKeptAcrossARestartAndCopied) {
    launchStations();
    EXPECT_EQ(recentlyPlayed(), (std::vector<std::string>{"Nothing heard yet", "-", "Clear"}));

    // The fixture repeats the title on air every half second of audio: one entry each.
    click("Alpha");
    for (const char* title : {"First Song", "Second Song", "Third Song"}) {
        stream_.setStreamTitle("/a.mp3", title);
        ASSERT_TRUE(titleOnAir(title)) << title;
    }
    const std::vector<std::string> expected = {"Third Song \u2014 Alpha",
                                               "Second Song \u2014 Alpha",
                                               "First Song \u2014 Alpha", "-", "Clear"};
    auto shown = recentlyPlayed();
    EXPECT_EQ(withoutTimes(shown), expected);
    EXPECT_TRUE(std::regex_search(shown[0], std::regex("^[0-2][0-9]:[0-5][0-9]  Third")))
        << shown[0];

    // Titles are written at most twice a second; the newest, still waiting, is written
    // when the program is told to end (SIGTERM), so a restart at once shows it.
    app_.terminate();
    launchStations();
    EXPECT_EQ(withoutTimes(recentlyPlayed()), expected);

    click(shown[1]);
    SelectionReader reader;
    std::optional<SelectionReader::Answer> pasted;
    EXPECT_TRUE(spinUntil(
        [&] {
            pasted = reader.request("UTF8_STRING");
            return pasted && !pasted->refused;
        },
        kPatience));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->bytes, "Second Song \u2014 Alpha");

    click("Clear");
    EXPECT_TRUE(spinUntil(
        [&] {
            return recentlyPlayed() == std::vector<std::string>{"Nothing heard yet", "-", "Clear"};
        },
        kPatience));
}

// Each station list keeps what was heard from it: another list opens with an empty
// Recently Played, and the first list finds its own again.
TEST_F(RecentlyPlayedEndToEnd, EachStationListKeepsItsOwnHistory) {
    launchStations();
    click("Alpha");
    stream_.setStreamTitle("/a.mp3", "Only Song");
    ASSERT_TRUE(titleOnAir("Only Song"));
    app_.terminate();
    const std::vector<std::string> heard = {"Only Song \u2014 Alpha", "-", "Clear"};

    const std::string firstList = stationsFile_;
    stationsFile_ = configHome() + "/other-stations.json";
    std::filesystem::copy_file(firstList, stationsFile_);
    launchStations();
    EXPECT_EQ(recentlyPlayed(), (std::vector<std::string>{"Nothing heard yet", "-", "Clear"}));
    app_.terminate();

    stationsFile_ = firstList;
    launchStations();
    EXPECT_EQ(withoutTimes(recentlyPlayed()), heard);
    const auto files = historyFiles();
    ASSERT_EQ(files.size(), 1u) << "only the list that heard a title wrote one";
    EXPECT_TRUE(std::regex_match(files[0], std::regex("history-[0-9a-f]{16}\\.json"))) << files[0];
}

}  // namespace
}  // namespace kestrum::testing
