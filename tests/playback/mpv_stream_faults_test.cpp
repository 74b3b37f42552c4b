// SPDX-License-Identifier: GPL-3.0-or-later
// Streams that fail, on real libmpv against the local live-stream fixture: one table of
// server faults, each checked for what the user sees, that choosing the channel again
// tries again, that a good channel still plays, and that the fixture never has more than
// one of our connections open. The time each fault takes to show is printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/playback/connectivity.h"
#include "core/playback/radio_audio_player.h"
#include "core/playback/remote_commands.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "tests/support/desktop_env.h"
#include "tests/support/fake_media_now_playing_center.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/real_stack.h"
#include "tests/support/watched_mpv_engine.h"

namespace kestrum {
namespace {

using namespace std::chrono_literals;
using testing::LiveStreamFixture;
using testing::spinFor;
using testing::spinUntil;
using testing::WatchedEngine;
using Clock = std::chrono::steady_clock;

using testing::FixtureChannel;

using Player = RadioAudioPlayer<FixtureChannel>;
using Condition = Player::StreamCondition;

struct Fault {
    const char* name;
    // The server's fault mode; "tls" is a server whose certificate is not trusted.
    const char* mode;
    // The fault begins after the stream has played (the server drops and refuses).
    bool afterPlaying;
    // The server comes back after a while.
    bool returns;
    // What the user is told (empty: the channel plays again).
    const char* reason;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class MpvStreamFaultTest : public ::testing::TestWithParam<Fault> {
  protected:
    void SetUp() override {
        services.start({.remoteCommands = true, .holdMainContext = true});
        services.installNowPlaying(center);
        linux::MpvEngineOptions options;
        options.audioOutput = "null";
        options.userAgent = "KestrumTest/1";
        engine = services.useEngine(options);
        player = Player::create("Fixture Radio");
        // Quick attempts, and a server that sends no audio is judged in seconds.
        player->reconnectPolicy = ReconnectPolicy{500ms, 60s, 1s, 30s, 5s};
    }

    void TearDown() override {
        player.reset();
        engine.reset();
        services.stop();
    }

    bool waitFor(Condition condition) {
        return spinUntil([&] { return player->streamCondition() == condition; }, 90s);
    }
    bool waitForSound() {
        return spinUntil(
            [&] {
                return player->streamCondition() == Condition::normal && engine->newestStarted();
            },
            30s);
    }
    static double secondsSince(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    LiveStreamFixture stream;
    testing::RealServices services;
    std::shared_ptr<testing::FakeNowPlayingCenter> center =
        std::make_shared<testing::FakeNowPlayingCenter>();
    std::shared_ptr<WatchedEngine> engine;
    std::shared_ptr<Player> player;
};

TEST_P(MpvStreamFaultTest, IsShownRetriedOnChoiceAndLeavesOtherChannelsPlaying) {
    const Fault& fault = GetParam();
    const std::string mode = fault.mode;
    std::unique_ptr<LiveStreamFixture> secure;
    if (mode == "tls") {
        LiveStreamFixture::Options options;
        options.tls = true;
        secure = std::make_unique<LiveStreamFixture>(options);
    }
    LiveStreamFixture& server = secure ? *secure : stream;
    const FixtureChannel faulty{"f", "Faulty", server.url("/a.mp3")};

    Clock::time_point faultBegan;
    if (fault.afterPlaying) {
        player->play(faulty);
        ASSERT_TRUE(waitForSound());
        spinFor(1s);
        faultBegan = Clock::now();
        server.setFault("refuse");
        ASSERT_EQ(server.dropConnections(), 1);
        ASSERT_TRUE(waitFor(Condition::reconnecting));
        std::printf("[ %s ] reconnecting shown %.2f s after the drop\n", fault.name,
                    secondsSince(faultBegan));
        EXPECT_TRUE(player->isPlayingOrReconnecting()) << "checked while reconnecting";
        if (fault.returns) {
            // Down a while longer, so attempts are refused before the server is back.
            std::size_t attempts = engine->players.size();
            ASSERT_TRUE(spinUntil([&] { return engine->players.size() >= attempts + 2; }, 30s));
            Clock::time_point back = Clock::now();
            server.setFault("none");
            ASSERT_TRUE(waitForSound()) << "the stream did not come back";
            std::printf("[ %s ] heard again %.2f s after the server returned\n", fault.name,
                        secondsSince(back));
            EXPECT_TRUE(player->isPlaying());
            EXPECT_EQ(center->states.back(), PlaybackState::playing);
            EXPECT_LE(server.peakOpenConnections(), 1);
            return;
        }
        // A server that stays away is tried for as long as the listener wants it; a
        // pause ends that.
        spinFor(8s);
        EXPECT_EQ(player->streamCondition(), Condition::reconnecting);
        EXPECT_LE(server.peakOpenConnections(), 1);
        // A pause ends that: the stream is paused, everywhere, and nothing tries again.
        player->togglePause();
        EXPECT_EQ(player->snapshot().phase, PlaybackPhase::paused);
        EXPECT_EQ(center->states.back(), PlaybackState::paused);
        std::size_t attempts = engine->players.size();
        spinFor(3s);
        EXPECT_EQ(engine->players.size(), attempts) << "tried again while paused";
        EXPECT_EQ(server.openConnections(), 0);
        EXPECT_EQ(player->snapshot().phase, PlaybackPhase::paused);
        // Choosing it again starts it afresh; the server is still away.
        faultBegan = Clock::now();
        player->togglePause();
    } else {
        if (mode != "tls") server.setFault(mode);
        faultBegan = Clock::now();
        player->play(faulty);
    }

    ASSERT_TRUE(waitFor(Condition::failed));
    std::printf("[ %s ] failed (\"%s\") %.2f s after the fault\n", fault.name,
                player->streamProblem().c_str(), secondsSince(faultBegan));
    // ffmpeg writes its log (where an HTTP status or a certificate error is told) to one
    // mpv core of the process only, not always the stream's own: the cause may then be
    // unknown, but the failure itself never is.
    EXPECT_THAT(player->streamProblem(),
                ::testing::AnyOf(::testing::StrEq(fault.reason),
                                 ::testing::StrEq("could not open the stream")));
    EXPECT_FALSE(player->isPlayingOrReconnecting()) << "not checked";
    EXPECT_EQ(center->states.back(), PlaybackState::stopped);
    EXPECT_TRUE(spinUntil([&] { return server.openConnections() == 0; }, 20s))
        << "the dead stream still holds its connection";
    EXPECT_LE(server.peakOpenConnections(), 1);

    // Choosing the channel again makes a fresh attempt, which fails the same way.
    std::size_t attempts = engine->players.size();
    int handshakes = server.failedHandshakes();
    player->resume();
    EXPECT_EQ(player->streamCondition(), Condition::normal);
    ASSERT_TRUE(waitFor(Condition::failed));
    EXPECT_EQ(engine->players.size(), attempts + 1);
    if (mode == "tls") {
        EXPECT_GT(server.failedHandshakes(), handshakes);
    }

    // A good channel plays at once.
    EXPECT_TRUE(spinUntil([&] { return server.openConnections() == 0; }, 20s));
    stream.setFault("none");
    player->play(FixtureChannel{"g", "Good", stream.url("/b.mp3")});
    ASSERT_TRUE(waitForSound());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(spinUntil([&] { return server.openConnections() <= 1; }, 20s));
    EXPECT_LE(server.peakOpenConnections(), 1);
}

// Outages that outlast the stream's own buffer, with the player's real reconnect policy.
class MpvStreamOutageTest : public MpvStreamFaultTest {
  protected:
    void SetUp() override {
        MpvStreamFaultTest::SetUp();
        player->reconnectPolicy = ReconnectPolicy{};
    }

    // Plays the fixture's mount until it has been heard for a moment.
    void playUntilHeard(const FixtureChannel& channel) {
        player->play(channel);
        ASSERT_TRUE(waitForSound());
        spinFor(1s);
    }

    std::shared_ptr<Connectivity> connectivity = std::make_shared<Connectivity>();
    ScopedService<Connectivity> installed{connectivity};
};

TEST_F(MpvStreamOutageTest, AServerThatGoesQuietIsReconnectingWithinSixSecondsAndPlaysAgain) {
    playUntilHeard({"q", "Quiet", stream.url("/a.mp3")});
    // The stream stays connected but nothing comes, nor for new connections.
    stream.setFault("stall");
    stream.holdStreams(true);
    Clock::time_point quiet = Clock::now();
    ASSERT_TRUE(
        spinUntil([&] { return player->streamCondition() == Condition::reconnecting; }, 20s));
    double shown = secondsSince(quiet);
    std::printf("[ quiet server ] reconnecting shown %.2f s after it went quiet\n", shown);
    EXPECT_LE(shown, 6.0);
    EXPECT_TRUE(player->isPlayingOrReconnecting());

    spinFor(3s);
    stream.setFault("none");
    stream.holdStreams(false);
    Clock::time_point back = Clock::now();
    ASSERT_TRUE(waitForSound()) << "the stream did not come back";
    std::printf("[ quiet server ] heard again %.2f s after it sent again\n", secondsSince(back));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(center->states.back(), PlaybackState::playing);
    EXPECT_TRUE(spinUntil([&] { return stream.openConnections() == 1; }, 20s));
}

TEST_F(MpvStreamOutageTest, AServerBackAfterEightySecondsIsHeardWithinTwelve) {
    playUntilHeard({"o", "Outage", stream.url("/a.mp3")});
    stream.setFault("refuse");
    ASSERT_EQ(stream.dropConnections(), 1);
    ASSERT_TRUE(waitFor(Condition::reconnecting));
    spinFor(80s);
    ASSERT_EQ(player->streamCondition(), Condition::reconnecting) << "given up";
    stream.setFault("none");
    Clock::time_point back = Clock::now();
    ASSERT_TRUE(waitForSound()) << "the stream did not come back";
    double heard = secondsSince(back);
    std::printf("[ 80 s outage ] heard again %.2f s after the server returned\n", heard);
    EXPECT_LE(heard, 12.0);
    EXPECT_LE(stream.peakOpenConnections(), 1);
}

TEST_F(MpvStreamOutageTest, TheNetworkComingBackIsTriedAtOnce) {
    playUntilHeard({"n", "Network", stream.url("/a.mp3")});
    stream.setFault("refuse");
    ASSERT_EQ(stream.dropConnections(), 1);
    ASSERT_TRUE(waitFor(Condition::reconnecting));
    // Attempts are seconds apart by now.
    std::size_t attempts = engine->players.size();
    ASSERT_TRUE(spinUntil([&] { return engine->players.size() >= attempts + 4; }, 30s));
    attempts = engine->players.size();
    stream.setFault("none");
    Clock::time_point back = Clock::now();
    connectivity->restored();
    EXPECT_EQ(engine->players.size(), attempts + 1) << "an attempt at once";
    ASSERT_TRUE(waitForSound());
    double heard = secondsSince(back);
    std::printf("[ network back ] heard %.2f s after the network came back\n", heard);
    EXPECT_LT(heard, 3.0) << "the attempt waited for its turn";
}

TEST_F(MpvStreamOutageTest, ALongTitleAheadOfASlowStreamIsWaitedFor) {
    // With no burst, at 32 kbit/s, mpv's probe waits for the tag and as much audio again
    // (16 s) before it is sure of MP3, well past the start timeout; a server sending
    // bytes that are no audio is still judged at the timeout (the faults above).
    LiveStreamFixture::Options options;
    options.burstBytes = 0;
    LiveStreamFixture slow(options);
    slow.setLeadingTag(64 * 1024);
    Clock::time_point chosen = Clock::now();
    player->play({"t", "Tagged", slow.url("/low.mp3")});
    ASSERT_TRUE(spinUntil(
        [&] { return engine->newestStarted() || player->streamCondition() != Condition::normal; },
        60s));
    std::printf("[ 64 KiB tag at 32 kbit/s ] heard %.2f s after it was chosen\n",
                secondsSince(chosen));
    EXPECT_EQ(player->streamCondition(), Condition::normal) << player->streamProblem();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(engine->players.size(), 1u) << "the opening was given up and tried again";
    EXPECT_EQ(slow.connections("/low.mp3"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MpvStreamFaultTest,
    ::testing::Values(Fault{"Refused", "refuse", false, false, "connection refused"},
                      Fault{"NotFound", "404", false, false, "HTTP 404"},
                      Fault{"ServerError", "500", false, false, "HTTP 500"},
                      Fault{"UntrustedCertificate", "tls", false, false, "certificate not trusted"},
                      Fault{"AcceptsAndNeverSends", "silent", false, false,
                            "no audio from the server"},
                      Fault{"HeadersThenStall", "stall", false, false, "no audio from the server"},
                      Fault{"GarbageBytes", "garbage", false, false, "no audio from the server"},
                      Fault{"DropThenReturn", "refuse", true, true, ""},
                      Fault{"DropThenPause", "refuse", true, false, "connection refused"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum
