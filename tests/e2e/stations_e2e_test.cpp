#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/desktop_harness.h"
#include "tests/support/live_stream_audio.h"
#include "tests/support/live_stream_fixture.h"

namespace kestrum::testing {
namespace {
namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(20);

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Kestrum Stations with three channels on the local live stream, decoded audio written
// to files so the test can hear what plays.
class StationsEndToEnd : public DesktopHarness {
protected:
    void SetUp() override {
        DesktopHarness::SetUp();
        stationsFile_ = configHome() + "/stations.json";
        writeStations(true);
    }

    void writeStations(bool valid) {
        std::ofstream out(stationsFile_);
        if (!valid) {
            out << "{ \"channels\": [ oops";
            return;
        }
        out << R"({"appName": "Loopback Radio", "broadcaster": "Loopback FM", "flag": "🇨🇿",
                   "channels": [
                     {"id": "alpha", "name": "Alpha", "url": ")" << stream_.url("/a.mp3") << R"("},
                     {"id": "beta", "name": "Beta", "url": ")" << stream_.url("/b.mp3") << R"("},
                     {"id": "gamma", "name": "Gamma", "url": ")" << stream_.url("/c.mp3") << R"(",
                      "section": "More", "seekable": false},
                     {"id": "dead", "name": "Dead", "url": ")" << stream_.url("/missing.mp3") << R"(",
                      "section": "More"}]})";
    }

    void launchStations() {
        fs::create_directories(pcm_.path());
        launch("kestrum-stations", {"--audio-output=pcm:" + pcm_.path(), stationsFile_});
    }

    // The tone of the newest stream's decoded audio, once it has a second of it.
    double toneOfPlayer(int number) {
        std::string file = pcm_.path() + "/player-" + std::to_string(number) + ".pcm";
        std::vector<std::int16_t> samples;
        spinUntil(
            [&] {
                samples = readPcmSamples(file);
                return samples.size() > 44100;
            },
            kPatience);
        if (samples.size() <= 44100) return 0;
        return strongestTone(samples, {LiveStreamFixture::kToneA, LiveStreamFixture::kToneB,
                                       LiveStreamFixture::kToneC});
    }

    LiveStreamFixture stream_;
    TemporaryDirectory pcm_;
    std::string stationsFile_;
};

TEST_F(StationsEndToEnd, ClickPlaysPausesAndResumesTheChannel) {
    launchStations();
    auto menu = layout();
    ASSERT_NE(menu.root.find("More"), nullptr);
    ASSERT_NE(menu.root.find("More")->find("Gamma"), nullptr);
    EXPECT_EQ(itemProperty("XAyatanaLabel"), "");

    click("Alpha");
    EXPECT_EQ(toneOfPlayer(1), LiveStreamFixture::kToneA);
    EXPECT_TRUE(waitForCheck("Alpha", true)) << "checked once its stream has begun";
    EXPECT_TRUE(spinUntil([&] { return itemProperty("XAyatanaLabel") == "Alpha"; }, kPatience));

    click("Alpha");
    EXPECT_TRUE(waitForCheck("Alpha", false)) << "paused";
    EXPECT_EQ(itemProperty("XAyatanaLabel"), "Alpha") << "a paused channel keeps its name";
    click("Alpha");
    EXPECT_TRUE(waitForCheck("Alpha", true)) << "resumed";

    click("Gamma");
    EXPECT_EQ(toneOfPlayer(2), LiveStreamFixture::kToneC);
    EXPECT_TRUE(waitForCheck("Gamma", true));
    EXPECT_TRUE(waitForCheck("Alpha", false));
}

TEST_F(StationsEndToEnd, ADeadChannelSaysSoAndEachClickTriesAgain) {
    launchStations();
    ASSERT_TRUE(waitForLabel("Dead"));
    click("Dead");
    auto failedLabel = [&] {
        return itemProperty("XAyatanaLabel").find("Dead — no connection") != std::string::npos;
    };
    ASSERT_TRUE(spinUntil(failedLabel, kPatience)) << itemProperty("XAyatanaLabel");
    EXPECT_TRUE(waitForCheck("Dead", false));
    EXPECT_EQ(stream_.acceptedConnections(), 1);

    click("Dead");
    EXPECT_TRUE(spinUntil([&] { return stream_.acceptedConnections() == 2; }, kPatience))
        << "choosing the dead channel again tries again";
    EXPECT_TRUE(spinUntil(failedLabel, kPatience));
    EXPECT_TRUE(waitForCheck("Dead", false));
}

TEST_F(StationsEndToEnd, ShortcutBoundInTheMenuPlaysWithItsHotkey) {
    launchStations();
    ASSERT_TRUE(waitForLabel("⌃⌥2: None"));
    auto menu = layout();
    auto slot = menu.root.find("⌃⌥2: None");
    ASSERT_NE(slot, nullptr);
    int betaEntry = slot->find("Beta")->id;
    ASSERT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_, betaEntry, "clicked"), "");
    ASSERT_TRUE(waitForLabel("⌃⌥2: Beta"));
    EXPECT_NE(readAll(configHome() + "/cz.pelio.KestrumStations/defaults.json").find("\"beta\""),
              std::string::npos);

    int status = -1;
    run({"xdotool", "key", "ctrl+alt+2"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(toneOfPlayer(1), LiveStreamFixture::kToneB);
    EXPECT_TRUE(waitForCheck("Beta", true));
    run({"xdotool", "key", "ctrl+alt+2"});
    EXPECT_TRUE(waitForCheck("Beta", false)) << "the hotkey of the playing channel pauses it";
}

TEST_F(StationsEndToEnd, MediaControlsDriveThePlayer) {
    launchStations();
    click("Beta");
    ASSERT_EQ(toneOfPlayer(1), LiveStreamFixture::kToneB);
    auto playerctl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"playerctl", "--player=kestrum_stations"});
        std::string out = run(args);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    EXPECT_TRUE(spinUntil([&] { return playerctl({"status"}) == "Playing"; }, kPatience));
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}), "Beta");
    EXPECT_EQ(playerctl({"metadata", "xesam:artist"}), "Loopback FM");
    playerctl({"play-pause"});
    EXPECT_TRUE(spinUntil([&] { return playerctl({"status"}) == "Paused"; }, kPatience));
    EXPECT_TRUE(waitForCheck("Beta", false)) << "the menu follows the media controls";
    playerctl({"play-pause"});
    EXPECT_TRUE(waitForCheck("Beta", true));
}

TEST_F(StationsEndToEnd, LoginItemWritesAndRemovesTheAutostartEntry) {
    launchStations();
    std::string entry = configHome() + "/autostart/cz.pelio.KestrumStations.desktop";
    click("Launch at Login");
    ASSERT_TRUE(waitForCheck("Launch at Login", true));
    std::string text = readAll(entry);
    EXPECT_NE(text.find("Exec="), std::string::npos);
    EXPECT_NE(text.find(stationsFile_), std::string::npos) << text;
    click("Launch at Login");
    ASSERT_TRUE(waitForCheck("Launch at Login", false));
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(StationsEndToEnd, BrokenStationListShowsRetryUntilMended) {
    writeStations(false);
    launchStations();
    ASSERT_TRUE(waitForLabel("Retry"));
    auto menu = layout();
    ASSERT_EQ(menu.root.children.size(), 4u);
    EXPECT_FALSE(menu.root.children[0].enabled);
    EXPECT_EQ(menu.root.children[2].type, "separator");
    EXPECT_EQ(menu.root.children[3].label, "Quit");

    click("Retry");
    ASSERT_TRUE(waitForLabel("Retry")) << "still broken";
    writeStations(true);
    click("Retry");
    EXPECT_TRUE(waitForLabel("Alpha"));
    EXPECT_EQ(layout().root.find("Retry"), nullptr);
}

}  // namespace
}  // namespace kestrum::testing
