// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/e2e/desktop_harness.h"
#include "tests/support/live_stream_audio.h"
#include "tests/support/live_stream_fixture.h"

namespace kestrum::testing {
namespace {
namespace fs = std::filesystem;

// Drives the real kestrum-stations program from outside, through its panel menu, a global hotkey,
// playerctl and the session bus, while it plays from a stream server inside the test. The fixture
// writes a station list, launches the program on it and leaves each test to change that list or
// the settings file around a launch. The program runs as another process, so its state is mostly
// polled until it matches or patience runs out. What plays is judged by the strongest tone in the
// decoded audio that each player writes to its own file.
constexpr auto kPatience = std::chrono::seconds(20);

// A file that cannot be opened reads as an empty string, so a poll may call this before the
// program has written the file.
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
    // The base class sets up first, since the list is placed in its configHome(). Writing the list
    // before any launch lets a test replace it and still use the same path.
    void SetUp() override {
        DesktopHarness::SetUp();
        stationsFile_ = configHome() + "/stations.json";
        writeStations(true);
    }

    // Opening the stream truncates the file, so each call replaces the whole list, whether it was
    // sound or broken before.
    void writeStations(bool valid) {
        std::ofstream out(stationsFile_);
        if (!valid) {
            // The first character that cannot be JSON is the "o" of "oops", the 17th on the line.
            // BrokenStationListShowsRetryUntilMended expects that column in the menu, so changing
            // this text, even its spaces, changes that label.
            out << "{ \"channels\": [ oops";
            return;
        }
        // Alpha and Beta stand at the top of the menu, Gamma and Dead under "More". Tests depend
        // on these values elsewhere: the id "beta" is looked for in the settings file, and
        // "Loopback FM" comes back as the artist in the media controls.
        out << R"({"appName": "Loopback Radio", "broadcaster": "Loopback FM", "flag": "🇨🇿",
                   "channels": [
                     {"id": "alpha", "name": "Alpha", "url": ")"
            << stream_.url("/a.mp3") << R"("},
                     {"id": "beta", "name": "Beta", "url": ")"
            << stream_.url("/b.mp3") << R"("},
                     {"id": "gamma", "name": "Gamma", "url": ")"
            << stream_.url("/c.mp3") << R"(",
                      "section": "More", "seekable": false},
                     {"id": "dead", "name": "Dead", "url": ")"
            << stream_.url("/missing.mp3") << R"(",
                      "section": "More"}]})";
    }

    // The folder for decoded audio has to exist before the program is told to write there. An
    // existing folder is accepted, so a test may launch more than once.
    void launchStations() {
        fs::create_directories(pcm_.path());
        launch("kestrum-stations", {"--audio-output=pcm:" + pcm_.path(), stationsFile_});
    }

    // The tone of the newest stream's decoded audio, once it has a second of it.
    double toneOfPlayer(int number) {
        // Players count from 1 in the order they start. Pausing and resuming Alpha keeps player 1,
        // so Gamma, chosen next, is heard in player-2.pcm.
        std::string file = pcm_.path() + "/player-" + std::to_string(number) + ".pcm";
        std::vector<std::int16_t> samples;
        spinUntil(
            [&] {
                // The file is still growing, so each poll reads it again from the start.
                samples = readPcmSamples(file);
                return samples.size() > 44100;
            },
            kPatience);
        // Nothing looks at the result of the wait, so the size is tested again: too little audio
        // gives 0 instead of a tone guessed from a few samples.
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
    // Read once, without polling: the check has already gone, so a label that was cleared on pause
    // would have to show up here.
    EXPECT_EQ(itemProperty("XAyatanaLabel"), "Alpha") << "a paused channel keeps its name";
    click("Alpha");
    EXPECT_TRUE(waitForCheck("Alpha", true)) << "resumed";

    // Choosing another channel starts a second player and moves the check; Alpha is no longer
    // checked although nobody clicked it again.
    click("Gamma");
    EXPECT_EQ(toneOfPlayer(2), LiveStreamFixture::kToneC);
    EXPECT_TRUE(waitForCheck("Gamma", true));
    EXPECT_TRUE(waitForCheck("Alpha", false));
}

TEST_F(StationsEndToEnd, ADeadChannelSaysSoAndEachClickTriesAgain) {
    launchStations();
    ASSERT_TRUE(waitForLabel("Dead"));
    click("Dead");
    // The label says briefly what failed: the server has no such stream.
    auto failedLabel = [&] {
        return itemProperty("XAyatanaLabel").find("Dead — not found") != std::string::npos;
    };
    ASSERT_TRUE(spinUntil(failedLabel, kPatience)) << itemProperty("XAyatanaLabel");
    EXPECT_TRUE(waitForCheck("Dead", false));
    // The player may ask once more where the address leads when mpv's log did not say.
    int accepted = stream_.acceptedConnections();
    EXPECT_GE(accepted, 1);
    // The upper bound catches a player that keeps reconnecting by itself; a further attempt should
    // need a click.
    EXPECT_LE(accepted, 2);

    click("Dead");
    // The failure label from the first click may still be showing, so only a growing connection
    // count proves that the second click reached the server.
    EXPECT_TRUE(spinUntil([&] { return stream_.acceptedConnections() > accepted; }, kPatience))
        << "choosing the dead channel again tries again";
    EXPECT_TRUE(spinUntil(failedLabel, kPatience));
    EXPECT_TRUE(waitForCheck("Dead", false));
}

TEST_F(StationsEndToEnd, ShortcutBoundInTheMenuPlaysWithItsHotkey) {
    launchStations();
    ASSERT_TRUE(waitForLabel("Ctrl+Alt+2: None"));
    auto menu = layout();
    auto slot = menu.root.find("Ctrl+Alt+2: None");
    ASSERT_NE(slot, nullptr);
    // Beta is also an entry at the top of the menu, so it is looked up inside the slot and clicked
    // by its id rather than by label. The id is taken now because binding the channel renames the
    // slot.
    int betaEntry = slot->find("Beta")->id;
    ASSERT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_, betaEntry, "clicked"), "");
    ASSERT_TRUE(waitForLabel("Ctrl+Alt+2: Beta"));
    // The settings file is written in the background, shortly after the menu shows it.
    EXPECT_TRUE(spinUntil(
        [&] {
            return readAll(configHome() + "/cz.pelio.KestrumStations/defaults.json")
                       .find("\"beta\"") != std::string::npos;
        },
        kPatience));

    int status = -1;
    // The key press goes through the X server, so it works only if the program holds a grab on
    // this combination.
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
    // Puts the program and player names in front, so {"status"} runs as "playerctl
    // --player=kestrum_stations status", and drops trailing newlines so that the output compares
    // equal to plain text.
    auto playerctl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"playerctl", "--player=kestrum_stations"});
        std::string out = run(args);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    EXPECT_TRUE(spinUntil([&] { return playerctl({"status"}) == "Playing"; }, kPatience));
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}), "Beta");
    // The artist is the list's "broadcaster", not its "appName", which is "Loopback Radio".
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
    // The entry is read once below, so this wait is what orders the reading after the writing: the
    // check must not show before the file is there.
    ASSERT_TRUE(waitForCheck("Launch at Login", true));
    std::string text = readAll(entry);
    EXPECT_NE(text.find("Exec="), std::string::npos);
    // The entry has to carry the list's path, or a login would start the program without this
    // list.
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
    // The lines below index up to 4, so a shorter menu must end the test here rather than be read
    // past its end.
    ASSERT_EQ(menu.root.children.size(), 5u);
    EXPECT_FALSE(menu.root.children[0].enabled);
    EXPECT_EQ(menu.root.children[1].label, "not JSON at line 1 column 17") << "the cause";
    EXPECT_FALSE(menu.root.children[1].enabled);
    EXPECT_EQ(menu.root.children[3].type, "separator");
    EXPECT_EQ(menu.root.children[4].label, "Quit");

    // Broken differently, so the menu can only show the new cause once the retry has
    // read the file again.
    std::ofstream(stationsFile_) << R"({"channels": [{"id": "alpha", "name": "Alpha"}]})";
    click("Retry");
    ASSERT_TRUE(waitForLabel("channel 1 lacks \"url\"")) << "still broken, for its new cause";
    EXPECT_NE(layout().root.find("Retry"), nullptr);
    writeStations(true);
    click("Retry");
    EXPECT_TRUE(waitForLabel("Alpha"));
    EXPECT_EQ(layout().root.find("Retry"), nullptr);
}

// What once hung or aborted the program at start now shows the error menu with its cause.
TEST_F(StationsEndToEnd, AStationListThatIsNoFileShowsWhyAtOnce) {
    struct Case {
        std::function<void(const std::string&)> make;
        std::string cause;
    };
    // Opening a FIFO for reading normally blocks until a writer comes, and no writer ever does
    // here.
    const Case cases[] = {
        {[](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "a FIFO, not a file"},
        {[](const std::string& p) { fs::create_directory(p); }, "a directory, not a file"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        // Each case gets a path of its own, list-1 and then list-2, because the FIFO from the
        // first is still there when the second is made.
        stationsFile_ = configHome() + "/list-" + std::to_string(++number);
        c.make(stationsFile_);
        launchStations();
        ASSERT_TRUE(waitForLabel(c.cause));
        EXPECT_NE(layout().root.find("Retry"), nullptr);
        app_.terminate();
    }
}

// Settings that once hung or crashed every start are read as no settings: the menu shows
// with every shortcut unbound, and the file stays as it was.
TEST_F(StationsEndToEnd, HostileSettingsStillLetTheProgramStart) {
    const std::string folder = configHome() + "/cz.pelio.KestrumStations";
    const std::string settings = folder + "/defaults.json";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0); }},
        {"nested 100,000 deep",
         [&] {
             // The brackets balance, so this is well-formed JSON and only its depth can trouble a
             // reader.
             std::ofstream(settings) << "{\"hotkeyChannels\": " << std::string(100000, '[')
                                     << std::string(100000, ']') << "}";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, including a FIFO, which the ofstream of the next case
        // would otherwise block on.
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make();
        // Noted before the launch, so that a FIFO replaced by a regular file would show as a
        // changed type.
        auto type = fs::symlink_status(settings).type();
        launchStations();
        EXPECT_TRUE(waitForLabel("Ctrl+Alt+1: None"));
        EXPECT_EQ(fs::symlink_status(settings).type(), type);
        app_.terminate();
    }
}

TEST_F(StationsEndToEnd, LosingTheSessionBusEndsTheProgramWithAFailure) {
    launchStations();
    // The menu must be up first, so that the program loses a bus it was using rather than failing
    // to find one at start.
    ASSERT_TRUE(waitForLabel("Alpha"));

    bus_.reset();

    int status = app_.wait(kPatience);
    ASSERT_NE(status, -1) << "still running, invisible, without its bus";
    // An exit status has meaning only if the program ended by itself; being killed by a signal
    // fails here.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kestrum::testing
