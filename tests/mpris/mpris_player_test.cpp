// SPDX-License-Identifier: GPL-3.0-or-later
// The MPRIS service in front of the real audio player: libmpv playing the local
// live-stream fixture in real time (null output), a private session bus, a GIO client
// and playerctl on the desktop's side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/playback/radio_audio_player.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpris/mpris_interfaces.h"
#include "platform/linux/mpris/mpris_service.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "platform/linux/mpv/mpv_player.h"
#include "tests/mpris/mpris_test_client.h"
#include "tests/support/core_setup_gate.h"
#include "tests/support/desktop_env.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/watched_mpv_engine.h"

namespace kestrum {
namespace {

using namespace std::chrono_literals;
using linux::MprisService;
using linux::MpvEngine;
using linux::MpvEngineOptions;
using linux::MpvPlayer;
using testing::dictEntry;
using testing::LiveStreamFixture;
using testing::MprisTestClient;
using testing::spinUntil;
using testing::variantBool;
using testing::variantInt64;
using testing::variantString;
using testing::variantStrings;

using testing::FixtureChannel;

using Player = RadioAudioPlayer<FixtureChannel>;
using testing::WatchedEngine;

// About 30 s of the 128 kbit/s stream on connect, so the time-shift window is wide
// enough for a 15-second skip as soon as the stream runs.
constexpr std::size_t kBurstBytes = 30 * 16000;
// The first value becomes the track path prefix "/org/example/FixtureRadio/Track"; the second is
// the name by which playerctl finds the player.
const AppIdentity kApp{"org.example.FixtureRadio", "fixtureradio", "1"};

// Puts the whole chain together: a local stream, the mpv engine, the audio player, the MPRIS
// service and a client on a private bus. Tests act at one end, through the player or the client,
// and check the other.
class MprisPlayerTest : public ::testing::Test {
  protected:
    // The dispatcher, command center, engine and now-playing center are all installed before the
    // player is created. The service must have started before the client, which asks it for its
    // bus name.
    void SetUp() override {
        Service<Dispatcher>::install(std::make_shared<linux::GLibDispatcher>());
        Service<RemoteCommandCenter>::install(std::make_shared<RemoteCommandCenter>());
        MpvEngineOptions options;
        options.userAgent = "KestrumTest/1";
        options.audioOutput = "null";
        // Called before the options are moved into the engine, the last moment they can change. As
        // SetUp() runs after construction, a derived fixture's override is the one called.
        adjust(options);
        engine_ = std::make_shared<WatchedEngine>(std::move(options));
        Service<MediaEngine>::install(engine_);

        connection_ = testing::connectToSessionBus();
        service_ = MprisService::start(
            {.identity = "Fixture Radio", .quit = [] {}, .app = kApp, .connection = connection_});
        Service<NowPlayingCenter>::install(service_);
        player = Player::create("Fixture Broadcasting");
        client = std::make_unique<MprisTestClient>(service_->busName());
        // Holds the test back until the player can be reached on the bus, so the first property
        // read does not race with the service's start.
        ASSERT_TRUE(client->waitForPlayer());
    }

    // Hook for derived fixtures; by default the options stay as SetUp() made them.
    virtual void adjust(MpvEngineOptions&) {}

    // Takes things down in the opposite direction: the client and player first, then the services
    // they use. Each service is withdrawn before the fixture drops its own reference. The
    // connection is closed last, once the service that was given it has been released.
    void TearDown() override {
        client.reset();
        player.reset();
        Service<MediaEngine>::install(nullptr);
        engine_.reset();
        Service<NowPlayingCenter>::install(nullptr);
        service_.reset();
        Service<RemoteCommandCenter>::install(nullptr);
        Service<Dispatcher>::install(nullptr);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    // The mount becomes part of the id, so "/a.mp3" gives "fixture/a.mp3". Tests rely on this for
    // the track id and the current channel.
    FixtureChannel channel(const std::string& mount, bool seekable = true) {
        return FixtureChannel{"fixture" + mount, "Channel " + mount, stream.url(mount), seekable};
    }

    // Plays the channel until its stream runs and its time-shift window holds more
    // than one skip.
    void playUntilRunning(const FixtureChannel& chosen) {
        // Counted before play(), so that a stream opened earlier is not mistaken for the one now
        // starting.
        std::size_t before = engine_->players.size();
        player->play(chosen);
        ASSERT_TRUE(spinUntil(
            [&] {
                auto newest = engine_->players.size() > before ? engine_->newest() : nullptr;
                return newest && newest->stage() == MpvPlayer::Stage::started &&
                       windowSeconds(*newest) > 20;
            },
            20s))
            << "the stream of " << chosen.url << " did not start";
    }

    // Length of the last seekable range, or 0 while the stream has none yet, which lets
    // playUntilRunning() poll it from the beginning.
    static double windowSeconds(MpvPlayer& stream) {
        auto ranges = stream.seekableTimeRanges();
        return ranges.empty() ? 0 : ranges.back().duration.seconds();
    }

    // The position of the stream inside mpv, in microseconds.
    std::int64_t streamPosition() {
        return static_cast<std::int64_t>(engine_->newest()->currentTime().seconds() * 1e6);
    }

    // Read over the bus, so it is what a desktop client sees and not the player's own state.
    std::string status() { return variantString(client->playerProperty("PlaybackStatus")); }

    // Declared before the other members, so the bus outlives them when the fixture is destroyed.
    testing::PrivateSessionBus bus_;
    LiveStreamFixture stream{{.tls = false, .burstBytes = kBurstBytes, .directory = ""}};
    std::shared_ptr<WatchedEngine> engine_;
    GDBusConnection* connection_ = nullptr;
    std::shared_ptr<MprisService> service_;
    std::shared_ptr<Player> player;
    std::unique_ptr<MprisTestClient> client;
};

TEST_F(MprisPlayerTest, PlayPauseAndResumeReachTheDesktop) {
    EXPECT_EQ(status(), "Stopped");
    playUntilRunning(channel("/a.mp3"));
    client->sync();
    // Metadata must be announced before the change to "Playing", so a client that reacts to the
    // status already knows the channel.
    ASSERT_GE(client->changes().size(), 2u);
    EXPECT_TRUE(client->changes()[0].contains("Metadata"));
    EXPECT_EQ(variantString(client->changes()[1].at("PlaybackStatus")), "Playing");

    auto metadata = client->playerProperty("Metadata");
    EXPECT_EQ(variantString(dictEntry(metadata, "xesam:title")), "Channel /a.mp3");
    EXPECT_EQ(variantStrings(dictEntry(metadata, "xesam:artist")),
              std::vector<std::string>{"Fixture Broadcasting"});
    // "/" and "." in the channel id are escaped as "_2f" and "_2e".
    EXPECT_EQ(variantString(dictEntry(metadata, "mpris:trackid")),
              "/org/example/FixtureRadio/Track/fixture_2fa_2emp3");
    EXPECT_FALSE(dictEntry(metadata, "mpris:length")) << "a live stream has no length";
    EXPECT_TRUE(variantBool(client->playerProperty("CanSeek")));
    EXPECT_EQ(status(), "Playing");
    // The position is polled because playback needs a moment to move it away from zero.
    EXPECT_TRUE(spinUntil([&] { return variantInt64(client->playerProperty("Position")) > 0; }));

    struct Step {
        const char* what;
        void (Player::*action)();
        const char* status;
    };
    // Both steps go straight through the player, not the bus, to show that changes made inside the
    // program are announced too.
    for (const Step& step :
         {Step{"pause", &Player::pause, "Paused"}, Step{"resume", &Player::resume, "Playing"}}) {
        // Forgets earlier signals, so the count below covers this step alone.
        client->clearSignals();
        ((*player).*step.action)();
        client->sync();
        ASSERT_EQ(client->changes().size(), 1u) << step.what;
        const auto& changed = client->changes()[0];
        // Metadata repeated with every pause would show up here as a second changed property.
        EXPECT_EQ(changed.size(), 1u) << step.what << ": only the status changed";
        EXPECT_EQ(variantString(changed.at("PlaybackStatus")), step.status) << step.what;
        EXPECT_EQ(status(), step.status);
    }
}

TEST_F(MprisPlayerTest, PlayPauseTogglesTheRealStream) {
    playUntilRunning(channel("/a.mp3"));
    // The status and the player's own state are checked straight after the reply; only mpv itself
    // is waited for.
    ASSERT_TRUE(client->callPlayer("PlayPause").ok());
    EXPECT_EQ(status(), "Paused");
    EXPECT_FALSE(player->isPlaying());
    // The engine hands the pause to mpv asynchronously.
    ASSERT_TRUE(spinUntil([&] { return engine_->newest()->property("pause") == "yes"; }));
    // Paused for real: the position stands still.
    auto stoppedAt = variantInt64(client->playerProperty("Position"));
    // Long enough for a stream that was still playing to move its position visibly.
    testing::spinFor(300ms);
    EXPECT_EQ(variantInt64(client->playerProperty("Position")), stoppedAt);

    ASSERT_TRUE(client->callPlayer("PlayPause").ok());
    EXPECT_EQ(status(), "Playing");
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(spinUntil([&] { return engine_->newest()->property("pause") == "no"; }));
    EXPECT_TRUE(
        spinUntil([&] { return variantInt64(client->playerProperty("Position")) > stoppedAt; }));
    EXPECT_EQ(engine_->players.size(), 1u) << "toggling resumes; it does not reopen the stream";
}

TEST_F(MprisPlayerTest, SeekBackMovesTheStreamPositionBackAndEmitsSeeked) {
    playUntilRunning(channel("/a.mp3"));
    // Forward first, so that there are 15 s behind the position to go back into.
    ASSERT_TRUE(client->callPlayer("Seek", g_variant_new("(x)", G_GINT64_CONSTANT(15000000))).ok());
    // The new position is announced after the seek, so the test waits for the signal instead of
    // reading it straight away.
    ASSERT_TRUE(spinUntil([&] { return client->seeked().size() == 1; }, 10s));
    const std::int64_t ahead = client->seeked()[0];
    // Positions are in microseconds. A skip of 15 s must land beyond 10 s; the gap leaves room for
    // the exact landing place.
    EXPECT_GT(ahead, 10'000'000);

    ASSERT_TRUE(
        client->callPlayer("Seek", g_variant_new("(x)", G_GINT64_CONSTANT(-15000000))).ok());
    ASSERT_TRUE(spinUntil([&] { return client->seeked().size() == 2; }, 10s));
    const std::int64_t back = client->seeked()[1];
    // If the first skip landed at 16 s, the second should land near 1 s, well under the limit of 6
    // s. The spare 5 s covers playback going on between the two calls.
    EXPECT_LT(back, ahead - 10'000'000) << "the skip moves 15 s back";
    // Skipping back may reach the start of the stream but not go before it.
    EXPECT_GE(back, 0);
    // The stream itself is there, and clients reading Position see it too.
    EXPECT_LT(streamPosition(), ahead - 10'000'000);
    EXPECT_LT(variantInt64(client->playerProperty("Position")), ahead - 10'000'000);
    EXPECT_EQ(status(), "Playing");
}

TEST_F(MprisPlayerTest, TrackCommandsOnAChannelThatCannotSeekAreRefused) {
    // The stream has the same wide window as in the other tests, so the refusal comes from the
    // channel's own setting and not from a lack of buffered audio.
    playUntilRunning(channel("/b.mp3", /*seekable=*/false));
    EXPECT_FALSE(variantBool(client->playerProperty("CanGoNext")));
    EXPECT_FALSE(variantBool(client->playerProperty("CanSeek")));
    const auto before = streamPosition();
    for (const char* method : {"Next", "Previous"}) {
        auto reply = client->callPlayer(method);
        // The caller gets a D-Bus error with a known name and a message, rather than a success
        // that did nothing.
        EXPECT_FALSE(reply.ok()) << method;
        EXPECT_EQ(reply.errorName, linux::kMprisCommandFailedError) << method;
        EXPECT_FALSE(reply.errorMessage.empty());
    }
    // Brings in signals still on their way; without it the empty list below would prove little.
    client->sync();
    EXPECT_TRUE(client->seeked().empty());
    EXPECT_GE(streamPosition(), before) << "nothing was sought";
    EXPECT_EQ(status(), "Playing");
}

TEST_F(MprisPlayerTest, SetPositionAndOpenUriChangeNothing) {
    playUntilRunning(channel("/a.mp3"));
    // Kept from before the calls, to be compared as a whole with what the client reads afterwards.
    auto metadata = client->playerProperty("Metadata");
    const auto before = streamPosition();
    // Starting the channel caused signals of its own, which must not count as effects of the calls
    // below.
    client->clearSignals();

    // The track id is not the current one, as when a client acts on an outdated track. The call is
    // answered normally, but the position of 0 must not be taken up.
    EXPECT_TRUE(client
                    ->callPlayer("SetPosition", g_variant_new("(ox)", "/not/the/current/track",
                                                              G_GINT64_CONSTANT(0)))
                    .ok());
    // Also answered without an error. The address is one the fixture could serve, so its
    // connection count shows whether anything tried to open it.
    EXPECT_TRUE(
        client->callPlayer("OpenUri", g_variant_new("(s)", stream.url("/c.mp3").c_str())).ok());
    client->sync();

    EXPECT_TRUE(client->changes().empty());
    EXPECT_TRUE(client->seeked().empty());
    EXPECT_TRUE(g_variant_equal(metadata.get(), client->playerProperty("Metadata").get()));
    // The stream keeps playing, so the position may have grown but must not be smaller.
    EXPECT_GE(streamPosition(), before) << "the position did not jump back";
    EXPECT_EQ(engine_->players.size(), 1u);
    EXPECT_EQ(stream.connections("/c.mp3"), 0) << "the address was not opened";
    EXPECT_EQ(player->currentChannel()->id, "fixture/a.mp3");
}

TEST_F(MprisPlayerTest, PlayerctlListsReadsAndDrivesThePlayer) {
    playUntilRunning(channel("/a.mp3"));
    // Begins at -1, so a command that never set it would not pass for success.
    int exitStatus = -1;
    auto players = testing::runCommand({"playerctl", "--list-all"}, &exitStatus);
    EXPECT_EQ(exitStatus, 0);
    // Searched rather than compared whole, since the list is playerctl's own output format.
    EXPECT_NE(players.find("fixtureradio"), std::string::npos) << players;

    // Names the player explicitly, so each command addresses this one.
    const std::string player_ = "--player=fixtureradio";
    EXPECT_EQ(testing::runCommand({"playerctl", player_, "metadata", "title"}), "Channel /a.mp3\n");
    EXPECT_EQ(testing::runCommand({"playerctl", player_, "metadata", "artist"}),
              "Fixture Broadcasting\n");
    EXPECT_EQ(testing::runCommand({"playerctl", player_, "status"}), "Playing\n");

    testing::runCommand({"playerctl", player_, "play-pause"}, &exitStatus);
    EXPECT_EQ(exitStatus, 0);
    // The command came from another process, so the player object itself is checked as well as the
    // status playerctl reports.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(testing::runCommand({"playerctl", player_, "status"}), "Paused\n");

    testing::runCommand({"playerctl", player_, "play-pause"}, &exitStatus);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(testing::runCommand({"playerctl", player_, "status"}), "Playing\n");
}

// Holds up the setting up of the engine's first core until the test opens the gate, so the time in
// which the engine is still loading lasts as long as the test needs.
class MprisWhileEngineLoadsTest : public MprisPlayerTest {
  protected:
    // Runs inside the base SetUp(), when the gate already exists. TearDown() lets go of the engine
    // before the gate is destroyed.
    void adjust(MpvEngineOptions& options) override { gate.addTo(options); }
    testing::CoreSetUpGate gate;
};

TEST_F(MprisWhileEngineLoadsTest, TheDesktopIsAnsweredWhileTheEngineLoadsAndThePlayStartsAfter) {
    // The engine's first core is being set up (the media library loads on first use, under
    // load for a second and more) when the listener presses a hotkey.
    std::size_t before = engine_->players.size();
    // Has to return although the core is not ready; the stream can start only once the gate is
    // open.
    player->play(channel("/a.mp3"));
    // Any status will do here: what matters is that an answer arrives while the engine is held up.
    EXPECT_FALSE(status().empty());
    client->playerProperty("Metadata");
    // Checked before open(), so it shows that both replies above came while the gate was still
    // shut.
    EXPECT_FALSE(gate.opened()) << "the main loop waited for the media engine";
    gate.open();
    // The request made earlier must be carried out without a second play().
    EXPECT_TRUE(spinUntil(
        [&] {
            auto newest = engine_->players.size() > before ? engine_->newest() : nullptr;
            return newest && newest->stage() == MpvPlayer::Stage::started;
        },
        20s))
        << "the play asked for while the engine loaded never started";
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(status(), "Playing");
}

}  // namespace
}  // namespace kestrum
