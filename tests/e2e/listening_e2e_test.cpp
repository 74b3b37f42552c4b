// SPDX-License-Identifier: GPL-3.0-or-later
// Everyday listening through the real desktop protocols: what the station says is on
// air (ICY titles from the local stream fixture), the volume from the media controls
// and the mouse wheel as heard in the decoded audio, and the middle click.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/e2e/desktop_harness.h"
#include "tests/support/closed_port.h"
#include "tests/support/file_replacements.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/support/live_stream_audio.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/notification_server_double.h"

namespace kestrum::testing {
namespace {
namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(20);
constexpr std::size_t kSampleRate = 44100;
constexpr const char* kMprisName = "org.mpris.MediaPlayer2.kestrum_stations";
constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMprisPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Kestrum Stations with two channels on an ICY-speaking local stream; decoded audio is
// written to files so the test hears what plays and how loud.
class ListeningEndToEnd : public DesktopHarness {
  protected:
    void SetUp() override {
        DesktopHarness::SetUp();
        stationsFile_ = configHome() + "/stations.json";
        std::ofstream out(stationsFile_);
        out << R"({"appName": "Loopback Radio", "broadcaster": "Loopback FM", "flag": "📻",
                   "channels": [
                     {"id": "alpha", "name": "Alpha", "url": ")"
            << stream_.url("/a.mp3") << R"("},
                     {"id": "beta", "name": "Beta", "url": ")"
            << stream_.url("/b.mp3") << R"("}]})";
    }

    void launchStations(const std::string& pcmDirectory) {
        fs::create_directories(pcmDirectory);
        pcmDirectory_ = pcmDirectory;
        launch("kestrum-stations", {"--audio-output=pcm:" + pcmDirectory, stationsFile_});
    }

    // Audio at the pace it is heard, to nowhere. mpv applies a stream's titles when its
    // playback reaches them, which a file writer without a clock never quite does.
    void launchStationsInRealTime() {
        launch("kestrum-stations", {"--audio-output=null", stationsFile_});
    }

    // Waits until playback has moved on by the seconds (MPRIS Position).
    bool heardFor(double seconds) {
        auto position = [&] {
            GVariant* value =
                getPropertyAndWait(panel_, kMprisName, kMprisPath, kMprisPlayer, "Position");
            gint64 out = value ? g_variant_get_int64(value) : 0;
            if (value) g_variant_unref(value);
            return out;
        };
        gint64 until = position() + static_cast<gint64>(seconds * 1e6);
        return spinUntil([&] { return position() >= until; }, kPatience);
    }

    std::string pcmFile(int player) const {
        return pcmDirectory_ + "/player-" + std::to_string(player) + ".pcm";
    }

    // Decoded samples of the player written so far.
    std::size_t samplesWritten(int player) {
        std::error_code error;
        auto size = fs::file_size(pcmFile(player), error);
        return error ? 0 : static_cast<std::size_t>(size) / sizeof(std::int16_t);
    }

    // The RMS level (full scale 1) of one second of the player's audio that begins
    // `from` samples into it, once it has been written.
    double level(int player, std::size_t from) {
        std::size_t until = from + kSampleRate;
        if (!spinUntil([&] { return samplesWritten(player) >= until; }, kPatience)) return -1;
        auto samples = readPcmSamples(pcmFile(player), from);
        samples.resize(kSampleRate);
        double sum = 0;
        for (auto sample : samples) sum += (sample / 32768.0) * (sample / 32768.0);
        return std::sqrt(sum / static_cast<double>(samples.size()));
    }

    // The level of the audio decoded a second and more after now.
    double levelFromNowOn(int player) {
        return level(player, samplesWritten(player) + kSampleRate);
    }

    // The item's drawn image as bytes, to tell one state's from another's.
    std::string iconPixmapBytes() {
        GVariant* value = getPropertyAndWait(panel_, itemBusName_, "/StatusNotifierItem",
                                             kItemInterface, "IconPixmap");
        if (!value) return "<missing>";
        std::string out(static_cast<const char*>(g_variant_get_data(value)),
                        g_variant_get_size(value));
        g_variant_unref(value);
        return out;
    }

    void callItem(const char* method, GVariant* parameters) {
        std::string error;
        GVariant* reply = callAndWait(panel_, itemBusName_, "/StatusNotifierItem", kItemInterface,
                                      method, parameters, &error);
        ASSERT_NE(reply, nullptr) << method << ": " << error;
        g_variant_unref(reply);
    }

    // A text entry of the MPRIS metadata; lists come joined with ", ".
    std::string metadata(const char* key) {
        GVariant* all =
            getPropertyAndWait(panel_, kMprisName, kMprisPath, kMprisPlayer, "Metadata");
        if (!all) return "<missing>";
        std::string out = "<absent>";
        if (GVariant* entry = g_variant_lookup_value(all, key, nullptr)) {
            if (g_variant_is_of_type(entry, G_VARIANT_TYPE_STRING)) {
                out = g_variant_get_string(entry, nullptr);
            } else if (g_variant_is_of_type(entry, G_VARIANT_TYPE_STRING_ARRAY)) {
                out.clear();
                gsize count = 0;
                const gchar** texts = g_variant_get_strv(entry, &count);
                for (gsize i = 0; i < count; ++i) out += (i ? ", " : "") + std::string(texts[i]);
                g_free(texts);
            }
            g_variant_unref(entry);
        }
        g_variant_unref(all);
        return out;
    }

    std::string playbackStatus() {
        GVariant* value =
            getPropertyAndWait(panel_, kMprisName, kMprisPath, kMprisPlayer, "PlaybackStatus");
        std::string out = value ? g_variant_get_string(value, nullptr) : "<missing>";
        if (value) g_variant_unref(value);
        return out;
    }

    double mprisVolume() {
        GVariant* value =
            getPropertyAndWait(panel_, kMprisName, kMprisPath, kMprisPlayer, "Volume");
        double out = value ? g_variant_get_double(value) : -1;
        if (value) g_variant_unref(value);
        return out;
    }

    void setMprisVolume(double volume) {
        std::string error;
        GVariant* reply = callAndWait(
            panel_, kMprisName, kMprisPath, "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", kMprisPlayer, "Volume", g_variant_new_double(volume)), &error);
        ASSERT_NE(reply, nullptr) << error;
        g_variant_unref(reply);
    }

    // The menu's first line while it is the disabled now-playing line.
    std::string nowPlayingLine() {
        auto menu = layout();
        if (menu.root.children.empty() || menu.root.children[0].enabled) return "";
        return menu.root.children[0].label;
    }

    // Waits until tooltip, menu line and media controls all show the title.
    bool titleShownEverywhere(const std::string& title) {
        return spinUntil(
            [&] {
                return toolTipText() == "Alpha \u2014 " + title && nowPlayingLine() == title &&
                       metadata("xesam:title") == title;
            },
            kPatience);
    }

    static LiveStreamFixture::Options icyServer() {
        LiveStreamFixture::Options options;
        options.icy = true;
        return options;
    }

    LiveStreamFixture stream_{icyServer()};
    TemporaryDirectory pcm_;
    std::string pcmDirectory_;
    std::string stationsFile_;
};

TEST_F(ListeningEndToEnd, TheTitleOnAirShowsInTooltipMenuAndMediaControlsAndFollowsChanges) {
    stream_.setStreamTitle("/a.mp3", "Band \u2013 First Song");
    launchStationsInRealTime();
    click("Alpha");
    ASSERT_TRUE(waitForCheck("Alpha", true));
    ASSERT_TRUE(titleShownEverywhere("Band \u2013 First Song"))
        << toolTipText() << " | " << nowPlayingLine() << " | " << metadata("xesam:title");
    EXPECT_EQ(metadata("xesam:artist"), "Alpha");
    EXPECT_EQ(metadata("xesam:album"), "Loopback FM") << "the broadcaster stays visible";
    EXPECT_EQ(itemProperty("XAyatanaLabel"), "Alpha") << "the label beside the icon stays short";
    auto menu = layout();
    ASSERT_GE(menu.root.children.size(), 3u);
    EXPECT_EQ(menu.root.children[1].type, "separator");
    const int lineId = menu.root.children[0].id;
    // Saving the last minutes becomes possible once the window holds enough, a change of
    // its own; it is waited for so that only the title's changes are counted below.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto* save = layout().root.find("Save Last 5 Minutes");
            return save && save->enabled;
        },
        kPatience));

    // The fixture repeats the title in every metadata block (every half second of audio);
    // repeats must stay silent, and a change must touch nothing but the title's items.
    SignalRecorder menuUpdates(panel_, "", "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                               menuPath_);
    SignalRecorder menuLayouts(panel_, "", "com.canonical.dbusmenu", "LayoutUpdated", menuPath_);
    SignalRecorder toolTips(panel_, "", kItemInterface, "NewToolTip", "");
    SignalRecorder mprisChanges(panel_, "", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                kMprisPath);
    // Three seconds of audio carry six repeats of the first title.
    ASSERT_TRUE(heardFor(3));
    stream_.setStreamTitle("/a.mp3", "Band \u2013 Second Song");
    ASSERT_TRUE(titleShownEverywhere("Band \u2013 Second Song"));
    ASSERT_TRUE(heardFor(3));  // and six of the second

    // The title joins Recently Played: only that submenu changes shape, announced for it
    // and, for xfce's sake, for the whole menu.
    const auto* recent = layout().root.find("Recently Played");
    ASSERT_NE(recent, nullptr);
    EXPECT_LE(menuLayouts.count(), 2u);
    for (std::size_t k = 0; k < menuLayouts.count(); ++k) {
        gint32 parent = -1;
        g_variant_get_child(menuLayouts.parameters(k), 1, "i", &parent);
        EXPECT_TRUE(parent == recent->id || parent == 0) << "a title changed submenu " << parent;
    }
    ASSERT_EQ(menuUpdates.count(), 1u);
    GVariant* updated = g_variant_get_child_value(menuUpdates.parameters(0), 0);
    gsize itemsUpdated = g_variant_n_children(updated);
    gint32 id = 0;
    if (itemsUpdated > 0) {
        GVariant* first = g_variant_get_child_value(updated, 0);
        g_variant_get_child(first, 0, "i", &id);
        g_variant_unref(first);
    }
    g_variant_unref(updated);
    EXPECT_EQ(itemsUpdated, 1u) << "only the title's line changes";
    EXPECT_EQ(id, lineId);
    EXPECT_EQ(toolTips.count(), 1u);
    EXPECT_EQ(mprisChanges.count(), 1u) << "one Metadata change, nothing for the repeats";
    EXPECT_EQ(layout().root.children[0].id, lineId);

    stream_.setStreamTitle("/a.mp3", "");
    EXPECT_TRUE(
        spinUntil([&] { return toolTipText().empty() && nowPlayingLine().empty(); }, kPatience))
        << "a stream that stops naming its title loses the line";
    EXPECT_EQ(metadata("xesam:title"), "Alpha");
}

TEST_F(ListeningEndToEnd, TitlesThatAreNoUtf8OrTooLongAreRepaired) {
    struct Case {
        const char* what;
        std::string sent;
        std::string shown;
    };
    const Case cases[] = {
        {"Latin-1", "Caf\xe9 Ol\xe9 \xb7 Ni\xf1o", "Café Olé · Niño"},
        {"broken UTF-8", "Zpr\xc3\xa1vy \xff\xfe z regionu", "Zprávy \uFFFD z regionu"},
        {"over-long", std::string(300, 'x'), std::string(119, 'x') + "\u2026"},
    };
    launchStationsInRealTime();
    click("Alpha");
    for (const auto& c : cases) {
        stream_.setStreamTitle("/a.mp3", c.sent);
        EXPECT_TRUE(titleShownEverywhere(c.shown))
            << c.what << ": " << toolTipText() << " | " << nowPlayingLine() << " | "
            << metadata("xesam:title");
    }
}

TEST_F(ListeningEndToEnd, VolumeFromMediaControlsAndTheWheelIsHeardInEveryStreamAndRemembered) {
    launchStations(pcm_.path());
    EXPECT_EQ(mprisVolume(), 1.0);
    click("Alpha");
    const double full = level(1, kSampleRate / 2);
    ASSERT_GT(full, 0.1) << "the fixture's tone plays at half of full scale";

    // mpv's volume is cubic: half the volume is an eighth of the amplitude.
    SignalRecorder mprisChanges(panel_, "", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                kMprisPath);
    setMprisVolume(0.5);
    EXPECT_TRUE(spinUntil([&] { return mprisVolume() == 0.5; }, kPatience));
    EXPECT_NEAR(levelFromNowOn(1) / full, 0.125, 0.03);
    EXPECT_TRUE(spinUntil([&] { return mprisChanges.count() >= 1; }, kPatience))
        << "PropertiesChanged tells the desktop";

    // One notch of the wheel towards the user: 5 % down.
    mprisChanges.clear();
    callItem("Scroll", g_variant_new("(is)", -120, "vertical"));
    EXPECT_TRUE(spinUntil([&] { return std::abs(mprisVolume() - 0.45) < 1e-9; }, kPatience))
        << mprisVolume();
    EXPECT_TRUE(spinUntil([&] { return mprisChanges.count() >= 1; }, kPatience));
    const double expected = 0.45 * 0.45 * 0.45;
    EXPECT_NEAR(levelFromNowOn(1) / full, expected, 0.025);

    click("Beta");  // a new stream starts at the volume
    EXPECT_NEAR(level(2, kSampleRate / 2) / full, expected, 0.025);
    EXPECT_TRUE(spinUntil(
        [&] {
            return readAll(configHome() + "/cz.pelio.KestrumStations/defaults.json")
                       .find("\"volume\"") != std::string::npos;
        },
        kPatience));

    // After a restart the first stream plays at the remembered volume.
    app_.terminate();
    TemporaryDirectory afterRestart;
    launchStations(afterRestart.path());
    EXPECT_TRUE(spinUntil([&] { return std::abs(mprisVolume() - 0.45) < 1e-9; }, kPatience));
    click("Alpha");
    EXPECT_NEAR(level(1, kSampleRate / 2) / full, expected, 0.025);
}

TEST_F(ListeningEndToEnd, MiddleClickPausesAndResumesTheCurrentChannel) {
    launchStations(pcm_.path());
    ASSERT_TRUE(waitForLabel("Alpha"));
    callItem("SecondaryActivate", g_variant_new("(ii)", 0, 0));
    EXPECT_EQ(playbackStatus(), "Stopped") << "nothing was chosen, so nothing toggles";
    EXPECT_EQ(stream_.acceptedConnections(), 0);

    click("Alpha");
    ASSERT_TRUE(waitForCheck("Alpha", true));
    // Playing, not only connecting (a pause then would let the opening go).
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading() == "Alpha"; }, kPatience));
    callItem("SecondaryActivate", g_variant_new("(ii)", 0, 0));
    EXPECT_TRUE(waitForCheck("Alpha", false)) << "paused";
    EXPECT_TRUE(spinUntil([&] { return playbackStatus() == "Paused"; }, kPatience));
    callItem("SecondaryActivate", g_variant_new("(ii)", 0, 0));
    EXPECT_TRUE(waitForCheck("Alpha", true)) << "resumed";
    EXPECT_TRUE(spinUntil([&] { return playbackStatus() == "Playing"; }, kPatience));
    EXPECT_GT(levelFromNowOn(1), 0.1) << "and heard again";
    EXPECT_EQ(samplesWritten(2), 0u) << "the same stream, not a new one";
}

// What each surface a host shows says of the current channel: the menu's check mark, the
// tooltip's heading, the status image and the media controls' PlaybackStatus.
struct Surfaces {
    bool checked = false;
    std::string heading;
    std::string image;
    std::string status;
};

// After every change, each surface tells the same phase of Alpha: the stream connecting,
// failing, playing, paused, resumed, naming what is on air, dropping and coming back.
TEST_F(ListeningEndToEnd, EverySurfaceTellsTheSamePhaseAfterEachChange) {
    launchStationsInRealTime();
    ASSERT_TRUE(waitForLabel("Alpha"));
    auto read = [&] {
        Surfaces now;
        const auto* alpha = layout().root.find("Alpha");
        now.checked = alpha && alpha->toggleState == 1;
        now.heading = toolTipHeading();
        now.image = iconPixmapBytes();
        now.status = playbackStatus();
        return now;
    };
    // The status image of each state, learnt the first time it is seen; a state's image
    // must differ from every other state's.
    std::map<std::string, std::string> images;
    struct Phase {
        const char* name;
        bool checked;
        std::string heading;
        const char* image;  // which of the images the state shows
        const char* status;
    };
    auto agree = [&](const Phase& phase) {
        Surfaces now;
        bool same = spinUntil(
            [&] {
                now = read();
                return now.checked == phase.checked && now.heading == phase.heading &&
                       now.status == phase.status;
            },
            kPatience);
        EXPECT_TRUE(same) << phase.name << ": checked " << now.checked << ", heading \""
                          << now.heading << "\", status " << now.status;
        auto known = images.find(phase.image);
        if (known == images.end()) {
            for (const auto& [state, bytes] : images)
                EXPECT_NE(bytes, now.image) << phase.name << " shows the image of " << state;
            images[phase.image] = now.image;
        } else {
            EXPECT_EQ(known->second, now.image) << phase.name << " shows another image";
        }
    };
    const std::string failed = "Alpha \u2014 Cannot play: no audio from the server";

    stream_.setFault("stall");  // headers, then nothing: the stream stays connecting
    click("Alpha");
    agree({"connecting", true, "Alpha \u2014 Connecting\u2026", "normal", "Playing"});
    agree({"failed", false, failed, "failed", "Stopped"});

    stream_.setFault("none");
    click("Alpha");
    agree({"playing", true, "Alpha", "normal", "Playing"});
    click("Alpha");
    agree({"paused", false, "Alpha \u2014 Paused", "paused", "Paused"});
    click("Alpha");
    agree({"resumed", true, "Alpha", "normal", "Playing"});

    stream_.setStreamTitle("/a.mp3", "Band \u2013 Song");
    ASSERT_TRUE(titleShownEverywhere("Band \u2013 Song"));
    agree({"titled", true, "Alpha", "normal", "Playing"});

    stream_.setFault("refuse");
    ASSERT_GE(stream_.dropConnections(), 1);
    agree({"reconnecting", true, "Alpha \u2014 Reconnecting\u2026", "reconnecting", "Playing"});
    stream_.setFault("none");
    agree({"reconnected", true, "Alpha", "normal", "Playing"});
}

// Decoded samples of every player so far (the file writer decodes as fast as it can, so
// a stream that plays keeps adding to it).
std::size_t samplesHeard(const std::string& folder) {
    std::size_t samples = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        samples += static_cast<std::size_t>(entry.file_size(error)) / sizeof(std::int16_t);
    return samples;
}

// Choosing a channel twice in a row, however quickly (a double click, a repeated hotkey),
// and pausing a stream that is being brought back end with the check mark, the tooltip,
// the media controls and the sound telling the same thing.
TEST_F(ListeningEndToEnd, ASecondChoiceOrAPauseWhileReconnectingPausesEverywhere) {
    using namespace std::chrono_literals;
    launchStations(pcm_.path());
    ASSERT_TRUE(waitForLabel("Alpha"));
    const int alpha = layout().root.find("Alpha")->id;
    auto pausedEverywhere = [&](const std::string& when) {
        EXPECT_TRUE(waitForCheck("Alpha", false)) << when;
        EXPECT_TRUE(spinUntil([&] { return toolTipHeading() == "Alpha \u2014 Paused"; }, kPatience))
            << when << ": " << toolTipHeading();
        EXPECT_TRUE(spinUntil([&] { return playbackStatus() == "Paused"; }, kPatience))
            << when << ": " << playbackStatus();
        // The output's last block may land just after the pause.
        std::this_thread::sleep_for(500ms);
        std::size_t before = samplesHeard(pcm_.path());
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(samplesHeard(pcm_.path()), before) << when << ": heard while paused";
        EXPECT_EQ(toolTipHeading(), "Alpha \u2014 Paused") << when;
        EXPECT_EQ(playbackStatus(), "Paused") << when;
    };
    auto playingEverywhere = [&](const std::string& when) {
        EXPECT_TRUE(waitForCheck("Alpha", true)) << when;
        EXPECT_TRUE(spinUntil([&] { return toolTipHeading() == "Alpha"; }, kPatience))
            << when << ": " << toolTipHeading();
        EXPECT_EQ(playbackStatus(), "Playing") << when;
        std::size_t before = samplesHeard(pcm_.path());
        EXPECT_TRUE(
            spinUntil([&] { return samplesHeard(pcm_.path()) > before + kSampleRate; }, kPatience))
            << when << ": not heard";
    };

    for (auto gap : {0ms, 10ms, 30ms, 100ms}) {
        const std::string when = "a second choice " + std::to_string(gap.count()) + " ms after";
        click("Beta");
        ASSERT_TRUE(waitForCheck("Beta", true));
        ASSERT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_, alpha, "clicked"), "");
        std::this_thread::sleep_for(gap);
        ASSERT_EQ(sendDbusmenuEvent(panel_, itemBusName_, menuPath_, alpha, "clicked"), "");
        pausedEverywhere(when);
        click("Alpha");
        playingEverywhere(when + ", then chosen again");
    }

    stream_.setFault("refuse");
    ASSERT_GE(stream_.dropConnections(), 1);
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading() == "Alpha \u2014 Reconnecting\u2026"; },
                          kPatience));
    click("Alpha");
    pausedEverywhere("a pause while reconnecting");
    stream_.setFault("none");
    const int accepted = stream_.acceptedConnections();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(stream_.acceptedConnections(), accepted) << "tried again while paused";
    click("Alpha");
    playingEverywhere("resumed after reconnecting");
}

// A channel whose server refuses the connection fails with the same reason whatever came
// before it: nothing, a playing channel or a paused one; in English and in Czech.
class DeadChannelEndToEnd : public ListeningEndToEnd,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(DeadChannelEndToEnd, FailsWithTheSameReasonFromIdleAfterPlayingAndAfterPaused) {
    const std::string language = GetParam();
    {
        std::ofstream out(stationsFile_);
        out << R"({"appName": "Loopback Radio", "broadcaster": "Loopback FM", "flag": "📻",
                   "channels": [
                     {"id": "alpha", "name": "Alpha", "url": ")"
            << stream_.url("/a.mp3") << R"("},
                     {"id": "dead", "name": "Dead", "url": "http://127.0.0.1:)"
            << closedPort() << R"(/live.mp3"}]})";
    }
    launch("kestrum-stations", {"--audio-output=null", stationsFile_}, language);
    ASSERT_TRUE(waitForLabel("Alpha"));
    const std::string expected =
        language == "cs" ? "Dead \u2014 Nelze p\u0159ehr\u00e1t: spojen\u00ed odm\u00edtnuto"
                         : "Dead \u2014 Cannot play: connection refused";
    auto deadFails = [&](const std::string& after) {
        click("Dead");
        EXPECT_TRUE(spinUntil([&] { return toolTipHeading() == expected; }, kPatience))
            << after << ": " << toolTipHeading();
    };
    auto alphaPlays = [&] {
        click("Alpha");
        ASSERT_TRUE(spinUntil([&] { return toolTipHeading() == "Alpha"; }, kPatience));
    };
    deadFails("from idle");
    alphaPlays();
    deadFails("after a playing channel");
    alphaPlays();
    click("Alpha");
    ASSERT_TRUE(waitForCheck("Alpha", false));
    deadFails("after a paused channel");
}

INSTANTIATE_TEST_SUITE_P(Languages, DeadChannelEndToEnd, ::testing::Values("en", "cs"));

// With Play at Start on, the channel played last comes on by itself at the next start,
// whatever ended the session. Before the stream's server can be reached (the network is
// not up yet at login) it shows as connecting, never as failed, and it is heard within
// seconds of the server coming back.
TEST_F(ListeningEndToEnd, PlayAtStartBringsTheLastChannelBackAlsoWhenItsServerComesLater) {
    using namespace std::chrono_literals;
    TemporaryDirectory second;
    TemporaryDirectory third;
    launchStations(pcm_.path());
    ASSERT_TRUE(waitForLabel("Play at Start"));
    click("Play at Start");
    ASSERT_TRUE(waitForCheck("Play at Start", true));
    click("Beta");
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading() == "Beta"; }, kPatience));
    click("Beta");  // a pause ends this session: the setting alone decides
    ASSERT_TRUE(waitForCheck("Beta", false));
    ASSERT_EQ(app_.terminate(), 0);

    launchStations(second.path());
    EXPECT_TRUE(waitForCheck("Beta", true)) << "started by itself";
    EXPECT_TRUE(spinUntil([&] { return samplesHeard(second.path()) > kSampleRate; }, kPatience))
        << "and heard";
    EXPECT_EQ(toolTipHeading(), "Beta");
    ASSERT_EQ(app_.terminate(), 0);

    stream_.setFault("refuse");
    launchStations(third.path());
    const auto downUntil = std::chrono::steady_clock::now() + 20s;
    std::vector<std::string> shown;
    while (std::chrono::steady_clock::now() < downUntil) {
        std::string heading = toolTipHeading();
        if (shown.empty() || shown.back() != heading) shown.push_back(heading);
        spinFor(200ms);
    }
    for (const auto& heading : shown)
        EXPECT_EQ(heading, "Beta \u2014 Connecting\u2026") << "while the server is down";
    EXPECT_EQ(samplesHeard(third.path()), 0u);
    stream_.setFault("none");
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return samplesHeard(third.path()) > 0; }, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 12s) << "heard soon after it came back";
    EXPECT_TRUE(spinUntil([&] { return toolTipHeading() == "Beta"; }, kPatience));
}

// With Notify on New Title on, each new title while a channel plays is one notification
// that replaces the last in place: a station rewriting its title five times in three
// seconds shows one and, once ten seconds have passed, one replacement with the latest;
// a title heard again after a pause and resume, and titles while paused, show none.
TEST_F(ListeningEndToEnd, NewTitlesAreNotifiedInPlaceAtMostOnceInTenSeconds) {
    using namespace std::chrono_literals;
    NotificationServerDouble server(bus_->address());
    ASSERT_TRUE(server.start());
    launchStationsInRealTime();
    ASSERT_TRUE(waitForLabel("Notify on New Title"));
    click("Notify on New Title");
    ASSERT_TRUE(waitForCheck("Notify on New Title", true));
    click("Alpha");
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading() == "Alpha"; }, kPatience));

    // Five titles in three seconds of the programme; the player meets them in order as
    // the audio that carries them plays.
    for (int k = 1; k <= 5; ++k) {
        stream_.setStreamTitle("/a.mp3", "Song " + std::to_string(k));
        spinFor(600ms);
    }
    ASSERT_TRUE(spinUntil([&] { return nowPlayingLine() == "Song 5"; }, kPatience));
    ASSERT_GE(server.received().size(), 1u);
    const auto& first = server.received()[0];
    EXPECT_TRUE(first.summary.starts_with("Song ")) << first.summary;
    EXPECT_EQ(first.body, "Alpha");
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_TRUE(first.transient) << "kept out of the desktop's list";
    EXPECT_EQ(first.appIcon, "cz.pelio.KestrumStations");
    ASSERT_TRUE(spinUntil([&] { return server.received().size() >= 2; }, 15s));
    const auto& second = server.received()[1];
    EXPECT_EQ(second.summary, "Song 5") << "the latest title, once the gap has passed";
    EXPECT_EQ(second.replacesId, first.id) << "in place of the first";
    spinFor(1s);
    EXPECT_EQ(server.received().size(), 2u) << "one shown and one replacement in all";

    click("Alpha");  // pause
    ASSERT_TRUE(waitForCheck("Alpha", false));
    stream_.setStreamTitle("/a.mp3", "Song 6");
    spinFor(2s);
    click("Alpha");  // resume; the station says the same title again
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading() == "Alpha"; }, kPatience));
    stream_.setStreamTitle("/a.mp3", "Song 5");
    spinFor(12s);
    EXPECT_EQ(server.received().size(), 2u) << "nothing while paused, nothing for a repeat";
}

// An edited station list is followed while a channel plays: a saved edit (a new file
// renamed over the old, as editors save) shows its new channel within two seconds, a
// broken edit shows the error menu with its reason, and the sound goes on throughout.
TEST_F(ListeningEndToEnd, AnEditedStationListIsFollowedWhileTheSoundGoesOn) {
    using namespace std::chrono_literals;
    launchStationsInRealTime();
    click("Alpha");
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading() == "Alpha"; }, kPatience));
    auto save = [&](const std::string& text) {
        const std::string saving = stationsFile_ + ".saving";
        std::ofstream(saving) << text;
        fs::rename(saving, stationsFile_);
    };
    const std::string head = R"({"appName": "Loopback Radio", "broadcaster": "Loopback FM",
        "channels": [{"id": "alpha", "name": "Alpha", "url": ")" +
                             stream_.url("/a.mp3") + R"("})";

    save(head + R"(, {"id": "gamma", "name": "Gamma", "url": ")" + stream_.url("/b.mp3") +
         R"("}]})");
    EXPECT_TRUE(spinUntil([&] { return layout().root.find("Gamma") != nullptr; }, 2s))
        << "the new channel is listed";
    EXPECT_EQ(layout().root.find("Beta"), nullptr) << "and the one taken out is gone";
    EXPECT_TRUE(waitForCheck("Alpha", true));
    EXPECT_TRUE(heardFor(1)) << "the sound goes on";

    save(head + ", {\"id\": ");  // saved half-way through an edit
    ASSERT_TRUE(waitForLabel("Retry"));
    EXPECT_EQ(playbackStatus(), "Playing");
    EXPECT_TRUE(heardFor(1)) << "the sound goes on under the error menu";

    save(head + "]}");
    EXPECT_TRUE(waitForCheck("Alpha", true)) << "the list is back, with Alpha playing";
    EXPECT_EQ(layout().root.find("Gamma"), nullptr);
}

// A turn of the wheel, a hundred notches in five seconds, rewrites the settings a few
// times a second at most, and the last volume is on disk when the desktop ends the
// program: SIGTERM and SIGHUP both end it cleanly.
TEST_F(ListeningEndToEnd, AWheelTurnIsWrittenAFewTimesASecondAndItsEndSurvivesTheQuit) {
    using namespace std::chrono_literals;
    const std::string folder = configHome() + "/cz.pelio.KestrumStations";
    for (int quitSignal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(quitSignal));
        fs::create_directories(folder);
        std::ofstream(folder + "/defaults.json") << R"({"volume": 0.5})";
        launchStationsInRealTime();
        ASSERT_TRUE(spinUntil([&] { return mprisVolume() == 0.5; }, kPatience));
        FileReplacements writes(folder, "defaults.json");

        double expected = 0.5;
        auto start = std::chrono::steady_clock::now();
        for (int notch = 0; notch < 100; ++notch) {
            bool down = notch % 4 < 2 || notch == 99;
            callItem("Scroll", g_variant_new("(is)", down ? -120 : 120, "vertical"));
            expected = std::round((expected + (down ? -0.05 : 0.05)) * 20) / 20;
            writes.count();
            std::this_thread::sleep_until(start + (notch + 1) * 49ms);
        }
        // At once: the last change is still waiting for its turn to be written.
        kill(app_.pid(), quitSignal);
        int status = app_.wait(10s);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_LE(writes.count(), 12);
        auto stored = nlohmann::json::parse(readAll(folder + "/defaults.json"));
        EXPECT_NEAR(stored["volume"].get<double>(), expected, 1e-9);
    }
}

// A settings folder that cannot be made (a file stands in its place): the menu says so
// while the volume works on, and the line goes with the first change that is saved.
TEST_F(ListeningEndToEnd, SettingsThatCannotBeSavedAreSaidAtopTheMenuUntilTheyAreSaved) {
    const std::string folder = configHome() + "/cz.pelio.KestrumStations";
    const std::string line = "Settings cannot be saved: Not a directory";
    std::ofstream(folder) << "a file where the settings folder belongs";
    launchStationsInRealTime();
    ASSERT_TRUE(waitForLabel("Alpha"));

    callItem("Scroll", g_variant_new("(is)", -120, "vertical"));
    ASSERT_TRUE(waitForLabel(line));
    auto menu = layout();
    EXPECT_EQ(menu.root.children[0].label, line);
    EXPECT_FALSE(menu.root.children[0].enabled);
    EXPECT_TRUE(spinUntil([&] { return std::abs(mprisVolume() - 0.95) < 1e-9; }, kPatience));

    fs::remove(folder);
    callItem("Scroll", g_variant_new("(is)", -120, "vertical"));
    EXPECT_TRUE(spinUntil([&] { return layout().root.find(line) == nullptr; }, kPatience));
    auto stored = nlohmann::json::parse(readAll(folder + "/defaults.json"));
    EXPECT_NEAR(stored["volume"].get<double>(), 0.9, 1e-9);
}

}  // namespace
}  // namespace kestrum::testing
