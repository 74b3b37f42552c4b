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

    std::string historyFile() const {
        return stateHome() + "/cz.pelio.KestrumStations/history.json";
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

}  // namespace
}  // namespace kestrum::testing
