// SPDX-License-Identifier: GPL-3.0-or-later
// The audio player on real libmpv, playing the local live-stream fixture. Decoded audio
// is checked, not assumed: either written to a file ("pcm" output) and analysed, or
// measured inside mpv while it plays in real time ("null" output).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/playback/radio_audio_player.h"
#include "core/playback/remote_commands.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "platform/linux/mpv/mpv_player.h"
#include "tests/support/desktop_env.h"
#include "tests/support/fake_media_now_playing_center.h"
#include "tests/support/live_stream_audio.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/process_usage.h"
#include "tests/support/real_stack.h"
#include "tests/support/watched_mpv_engine.h"

namespace kestrum {
namespace {

using namespace std::chrono_literals;
using linux::MpvEngine;
using linux::MpvEngineOptions;
using linux::MpvPlayer;
using testing::LiveStreamFixture;
using testing::spinUntil;

using testing::FixtureChannel;

using Player = RadioAudioPlayer<FixtureChannel>;
using testing::WatchedEngine;

class MpvPlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services.start({.remoteCommands = true, .holdMainContext = true});
        services.installNowPlaying(center);
    }

    void TearDown() override {
        player.reset();
        engine.reset();
        services.stop();
    }

    void useEngine(MpvEngineOptions options) {
        options.userAgent = "KestrumTest/1";
        engine = services.useEngine(std::move(options));
        player = Player::create("Fixture Radio");
    }

    FixtureChannel channel(const std::string& mount) {
        return FixtureChannel{mount, "Channel " + mount, stream.url(mount)};
    }

    // Plays until the newest player's stream has begun.
    void playAndWaitForStart(const std::string& mount) {
        std::size_t before = engine->players.size();
        player->play(channel(mount));
        ASSERT_TRUE(spinUntil(
            [&] { return engine->players.size() > before && engine->newestStarted(); }, 20s))
            << "the stream of " << mount << " did not start";
    }

    LiveStreamFixture stream;
    testing::RealServices services;
    std::shared_ptr<testing::FakeNowPlayingCenter> center =
        std::make_shared<testing::FakeNowPlayingCenter>();
    std::shared_ptr<WatchedEngine> engine;
    std::shared_ptr<Player> player;
};

// --- decoded audio written to files -------------------------------------------------

class MpvPcmPlaybackTest : public MpvPlaybackTest {
  protected:
    void SetUp() override {
        MpvPlaybackTest::SetUp();
        MpvEngineOptions options;
        options.audioOutput = "pcm";
        options.pcmDirectory = audioDirectory.path();
        useEngine(options);
    }

    // The strongest of the three fixture tones in a second of the newest player's audio
    // (after the first half second, which may still hold the encoder's lead-in).
    double newestTone() {
        std::string file = engine->engine.pcmFile(engine->engine.playersMade());
        std::vector<std::int16_t> samples;
        EXPECT_TRUE(spinUntil(
            [&] {
                samples = testing::readPcmSamples(file, 22050);
                return samples.size() >= 44100;
            },
            20s))
            << "no decoded audio in " << file;
        samples.resize(std::min<std::size_t>(samples.size(), 44100));
        return testing::strongestTone(
            samples,
            {LiveStreamFixture::kToneA, LiveStreamFixture::kToneB, LiveStreamFixture::kToneC});
    }

    testing::TemporaryDirectory audioDirectory;
};

TEST_F(MpvPcmPlaybackTest, PlaysTheChannelsToneAndASwitchBringsTheOther) {
    playAndWaitForStart("/a.mp3");
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(newestTone(), LiveStreamFixture::kToneA);
    EXPECT_EQ(stream.userAgent("/a.mp3"), "KestrumTest/1");

    playAndWaitForStart("/b.mp3");
    EXPECT_EQ(newestTone(), LiveStreamFixture::kToneB);
    // The replaced stream is closed, not left running in the background.
    EXPECT_TRUE(spinUntil([&] { return stream.openStreams("/a.mp3") == 0; }, 20s));
    EXPECT_EQ(stream.openStreams("/b.mp3"), 1);
}

TEST_F(MpvPcmPlaybackTest, FastSwitchingOpensOnlyTheLastChannelsStream) {
    // All three choices land before any address has been resolved.
    player->play(channel("/a.mp3"));
    player->play(channel("/b.mp3"));
    player->play(channel("/c.mp3"));
    ASSERT_TRUE(spinUntil([&] { return engine->newestStarted(); }, 20s));
    EXPECT_EQ(newestTone(), LiveStreamFixture::kToneC);
    EXPECT_EQ(engine->players.size(), 1u);
    EXPECT_EQ(stream.connections("/a.mp3"), 0);
    EXPECT_EQ(stream.connections("/b.mp3"), 0);
    EXPECT_EQ(stream.connections("/c.mp3"), 1);
}

// --- real time ----------------------------------------------------------------------

// Plays in real time and measures inside mpv the pitch of each tenth of a second of
// decoded audio (zero crossings), to read the clock mount.
class MpvRealTimePlaybackTest : public MpvPlaybackTest {
  protected:
    void SetUp() override {
        MpvPlaybackTest::SetUp();
        MpvEngineOptions options;
        options.audioOutput = "null";
        options.extraOptions = {{"af",
                                 "@pitch:lavfi=[asetnsamples=n=4410,astats=metadata=1:reset=1:"
                                 "measure_perchannel=Zero_crossings_rate:measure_overall=none]"}};
        useEngine(options);
    }

    // The pitch of the latest tenth of a second of decoded audio, in Hz.
    double pitch() {
        auto metadata = engine->newest()->property("af-metadata/pitch");
        if (!metadata) return NAN;
        auto key = metadata->find("Zero_crossings_rate\":\"");
        if (key == std::string::npos) return NAN;
        return std::stod(metadata->substr(key + 22)) * 44100 / 2;
    }

    double position() { return engine->newest()->currentTime().seconds(); }
    double windowEnd() {
        auto ranges = engine->newest()->seekableTimeRanges();
        return ranges.empty() ? NAN : mediaTimeRangeGetEnd(ranges.back()).seconds();
    }

    // The programme second heard now, minus the position: the same all along one stream
    // for audio that follows the position.
    int clockOffset() {
        testing::spinFor(400ms);  // a few fresh measurements after any jump
        return (LiveStreamFixture::clockSecond(pitch()) -
                static_cast<int>(std::lround(position())) + 600) %
               60;
    }

    static int circularDistance(int a, int b) {
        int d = std::abs(a - b) % 60;
        return std::min(d, 60 - d);
    }

    void skipAndWaitUntilLanded(double seconds) {
        int jumps = center->jumps;
        player->skip(seconds);
        ASSERT_TRUE(spinUntil([&] { return center->jumps > jumps; }, 10s))
            << "the seek did not land";
    }
};

TEST_F(MpvRealTimePlaybackTest, SkipsMoveTheAudioInsideTheLiveWindowAndStopAtTheEdge) {
    playAndWaitForStart("/clock.mp3");
    ASSERT_TRUE(spinUntil([&] { return position() >= 40; }, 90s));
    int offset = clockOffset();

    double before = position();
    skipAndWaitUntilLanded(-15);
    double back = position();
    EXPECT_NEAR(before - back, 15, 1.0);
    EXPECT_LE(circularDistance(clockOffset(), offset), 1)
        << "the audio did not follow the position";
    // It stays behind: playback goes on from there in real time.
    ASSERT_TRUE(spinUntil([&] { return position() >= back + 2; }, 10s));
    EXPECT_GT(windowEnd() - position(), 10);

    skipAndWaitUntilLanded(+30);
    double edge = windowEnd();
    EXPECT_NEAR(position(), edge, 1.0) << "a skip past the live edge stops at the edge";
    EXPECT_LE(circularDistance(clockOffset(), offset), 1)
        << "the audio did not follow the position";
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(MpvRealTimePlaybackTest, ADroppedConnectionResumesByItself) {
    playAndWaitForStart("/a.mp3");
    ASSERT_TRUE(spinUntil([&] { return position() >= 1; }, 20s));
    double dropped = position();
    ASSERT_EQ(stream.dropConnections(), 1);
    ASSERT_TRUE(spinUntil([&] { return stream.connections("/a.mp3") == 2; }, 30s))
        << "the player did not reconnect";
    // More audio than the connect burst and the buffer together could have held.
    EXPECT_TRUE(spinUntil([&] { return position() > dropped + 10; }, 40s));
    EXPECT_EQ(engine->newest()->stage(), MpvPlayer::Stage::started);
    EXPECT_EQ(engine->players.size(), 1u);
}

// --- the desktop's audio output -----------------------------------------------------

// A sound server that refuses the player (it allows a limited number of clients) and no
// usable sound card: the stream fails; it neither falls back to an output that can
// crash the process nor plays silence as if it worked.
TEST_F(MpvPlaybackTest, ARefusedAudioOutputFailsTheStream) {
    testing::TemporaryDirectory nowhere;
    std::string emptyConfig = nowhere.path() + "/alsa.conf";
    std::fclose(std::fopen(emptyConfig.c_str(), "w"));
    setenv("PULSE_SERVER", ("unix:" + nowhere.path() + "/no-server").c_str(), 1);
    setenv("ALSA_CONFIG_PATH", emptyConfig.c_str(), 1);
    useEngine({});  // the desktop's own outputs
    player->play(channel("/a.mp3"));
    // The failed stream is dropped at once, so the player's state is what tells.
    EXPECT_TRUE(spinUntil(
        [&] { return player->streamCondition() == Player::StreamCondition::failed; }, 30s));
    EXPECT_FALSE(player->isPlaying());
    unsetenv("PULSE_SERVER");
    unsetenv("ALSA_CONFIG_PATH");
}

// ffmpeg's words on a failed opening reach only one mpv core of the process; a missing
// mount still says "HTTP 404" on whichever core its stream opened.
TEST_F(MpvPlaybackTest, AMissingMountSaysNotFoundOnEveryCore) {
    MpvEngineOptions options;
    options.audioOutput = "null";
    useEngine(options);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        playAndWaitForStart("/a.mp3");
        player->play(channel("/nowhere.mp3"));
        ASSERT_TRUE(spinUntil(
            [&] { return player->streamCondition() == Player::StreamCondition::failed; }, 20s));
        EXPECT_EQ(player->streamProblem(), "HTTP 404");
        EXPECT_EQ(player->streamProblemKind(), MediaFailureKind::notFound);
    }
}

// A socket that takes connections and keeps them unanswered: whether anyone connected
// is read afterwards.
class ListeningSocket {
  public:
    ListeningSocket() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on the loopback");
        port_ = ntohs(address.sin_port);
    }
    ~ListeningSocket() { ::close(fd_); }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    int port() const { return port_; }
    // Connections made so far (the system completes them without our accepting).
    int accepted() {
        for (;;) {
            int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return accepted_;
            ::close(connection);
            ++accepted_;
        }
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    int accepted_ = 0;
};

// A port nobody listens on: listened on for a moment, then let go.
int closedPort() {
    return ListeningSocket().port();
}

// A dead server gives the same reason whatever played before: the reason is the
// stream's own, not what an earlier stream left in the shared log.
TEST_F(MpvPlaybackTest, ADeadServerGivesTheSameReasonWhateverCameBefore) {
    MpvEngineOptions options;
    options.audioOutput = "null";
    useEngine(options);
    const FixtureChannel dead{"dead", "Dead",
                              "http://127.0.0.1:" + std::to_string(closedPort()) + "/a.mp3"};
    for (const char* before : {"nothing", "a playing channel", "a paused channel", "nothing"}) {
        SCOPED_TRACE(before);
        if (std::string(before) != "nothing") playAndWaitForStart("/a.mp3");
        if (std::string(before) == "a paused channel") player->pause();
        player->play(dead);
        ASSERT_TRUE(spinUntil(
            [&] { return player->streamCondition() == Player::StreamCondition::failed; }, 20s));
        EXPECT_EQ(player->streamProblem(), "connection refused");
        EXPECT_EQ(player->streamProblemKind(), MediaFailureKind::connection);
    }
}

// --- a long pause -------------------------------------------------------------------

// The number after "key": in mpv's JSON text; -1 without it.
long long jsonNumber(const std::string& json, const std::string& key) {
    auto at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(json.c_str() + at + key.size() + 3);
}

// A pause several windows long, on a window shortened for the test: the engine's
// backBufferBytes of 1 MiB holds about half a minute of the fixture's 128 kbit/s (mpv
// counts its bookkeeping with the audio). What the paused stream holds, in mpv's cache and
// in the process's anonymous memory, stays within that window.
TEST_F(MpvPlaybackTest, ALongPauseKeepsAtMostTheWindow) {
    constexpr long long kWindow = 1 << 20;
    MpvEngineOptions options;
    options.audioOutput = "null";
    options.backBufferBytes = kWindow;
    useEngine(options);
    playAndWaitForStart("/a.mp3");
    player->pause();
    auto held = [&] {
        auto state = engine->newest()->property("demuxer-cache-state");
        return state ? jsonNumber(*state, "total-bytes") : -1;
    };
    // The first window fills ahead of the paused moment, and the engine hands the stream's
    // opening block back to the system (half a minute after a lone stream's start).
    testing::spinFor(40s);
    // Memory the kernel gathers into huge pages (the heap's top is advised for them) is
    // counted apart: a collapse adds up to 2 MiB to RssAnon at once, and allocates nothing.
    auto rssAnonKiB = [] {
        return testing::processStatus("RssAnon") - testing::anonHugePagesKiB();
    };
    const long settledKiB = rssAnonKiB();
    long mostKiB = settledKiB;
    long long mostHeld = held();
    for (int i = 0; i < 18; ++i) {  // three windows more
        testing::spinFor(5s);
        mostKiB = std::max(mostKiB, rssAnonKiB());
        mostHeld = std::max(mostHeld, held());
    }
    std::printf(
        "[ long pause ] cache held at most %lld KiB (window %lld KiB); anonymous memory "
        "grew %ld KiB after the first window\n",
        mostHeld / 1024, kWindow / 1024, mostKiB - settledKiB);
    EXPECT_GT(mostHeld, kWindow / 2) << "the window was never filled";
    EXPECT_LE(mostHeld, kWindow * 12 / 10);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers' allocators hold freed memory back, so there it cannot be read.)
    // Growing with the pause would be a window's worth or more; what other threads' heap
    // arenas take a page at a time on a busy machine came to 208 KiB once, so the bound
    // is a little under a third of a window.
    EXPECT_LE((mostKiB - settledKiB) * 1024, kWindow * 3 / 10);
#endif
    EXPECT_EQ(stream.openStreams("/a.mp3"), 1) << "the paused stream lost its connection";
}

// --- certificates -------------------------------------------------------------------

class MpvTlsPlaybackTest : public MpvPlaybackTest {
  protected:
    static LiveStreamFixture::Options secure() {
        LiveStreamFixture::Options options;
        options.tls = true;
        return options;
    }

    // Real-time output; trusts the given certificates only.
    void useEngineTrusting(const std::string& caFile) {
        MpvEngineOptions options;
        options.audioOutput = "null";
        options.caFile = caFile;
        useEngine(options);
    }

    LiveStreamFixture secureStream{secure()};
};

TEST_F(MpvTlsPlaybackTest, AnUntrustedCertificateDoesNotPlay) {
    useEngineTrusting("/etc/ssl/certs/ca-certificates.crt");  // the system's authorities
    player->play(FixtureChannel{"a", "A", secureStream.url("/a.mp3")});
    // The failed stream is dropped at once; nothing is retried.
    ASSERT_TRUE(spinUntil(
        [&] { return player->streamCondition() == Player::StreamCondition::failed; }, 90s));
    EXPECT_EQ(engine->players.size(), 1u);
    EXPECT_GE(secureStream.failedHandshakes(), 1);
    EXPECT_EQ(secureStream.connections("/a.mp3"), 0);
}

TEST_F(MpvTlsPlaybackTest, ATrustedCertificatePlays) {
    useEngineTrusting(secureStream.certificateFile());
    player->play(FixtureChannel{"a", "A", secureStream.url("/a.mp3")});
    ASSERT_TRUE(spinUntil([&] { return engine->newestStarted(); }, 20s));
    EXPECT_EQ(secureStream.connections("/a.mp3"), 1);
    EXPECT_EQ(secureStream.failedHandshakes(), 0);
}

// A secure stream may move to another secure address, and a plain one may become
// secure; a secure one sent on to a plain address would let anyone on the way listen in
// and change what plays, so it fails, saying why, and the plain address is never asked.
TEST_F(MpvTlsPlaybackTest, RedirectsKeepAStreamSecureOrFailIt) {
    useEngineTrusting(secureStream.certificateFile());
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        bool plays;
    };
    const Case cases[] = {
        {"secure to secure", secureStream.url("/a.mp3"), secureStream.url("/b.mp3"), true},
        {"plain to secure", stream.url("/a.mp3"), secureStream.url("/b.mp3"), true},
        {"plain to plain", stream.url("/a.mp3"), stream.url("/b.mp3"), true},
        {"secure to plain", secureStream.url("/a.mp3"), stream.url("/b.mp3"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveStreamFixture& origin = c.from.starts_with("https:") ? secureStream : stream;
        origin.redirect("/a.mp3", c.to);
        int plainBefore = stream.connections("/b.mp3");
        std::size_t playersBefore = engine->players.size();
        player->play(FixtureChannel{c.name, c.name, c.from});
        ASSERT_TRUE(spinUntil(
            [&] {
                return player->streamCondition() == Player::StreamCondition::failed ||
                       (engine->players.size() > playersBefore && engine->newestStarted());
            },
            20s));
        if (c.plays) {
            EXPECT_TRUE(engine->newestStarted());
        } else {
            EXPECT_EQ(player->streamCondition(), Player::StreamCondition::failed);
            EXPECT_EQ(player->streamProblemKind(), MediaFailureKind::insecureRedirect);
            EXPECT_EQ(stream.connections("/b.mp3"), plainBefore) << "the plain address was asked";
        }
        origin.redirect("/a.mp3", "");
    }
}

// Whatever a station's address, its server's redirect or a playlist it sends names, the
// player opens only the web: a local file, another protocol or one of the media
// library's nested forms fails the stream, saying why, and is never opened (the port it
// names sees no connection, nothing plays).
TEST_F(MpvTlsPlaybackTest, OnlyWebAddressesAreOpened) {
    useEngineTrusting(secureStream.certificateFile());
    ListeningSocket target;
    const std::string port = "127.0.0.1:" + std::to_string(target.port());
    const std::string localFile = "file://" + stream.mediaFile("/c.mp3");
    enum class Via { station, redirect, playlist };
    struct Case {
        const char* name;
        Via via;
        std::string address;
        MediaFailureKind kind = MediaFailureKind::unsupportedAddress;
    };
    const Case cases[] = {
        {"a local file", Via::redirect, localFile},
        // A path is a place on the same server, which has nothing there.
        {"a bare path", Via::redirect, stream.mediaFile("/c.mp3"), MediaFailureKind::notFound},
        {"raw TCP", Via::redirect, "tcp://" + port},
        {"gopher", Via::redirect, "gopher://" + port + "/"},
        {"ftp", Via::redirect, "ftp://" + port + "/a.mp3"},
        {"data", Via::redirect, "data:audio/mpeg;base64,//uQxAAAAAAAAAAAAAAAAAAAAAAA"},
        {"the library's own form", Via::redirect, "lavf://tcp://" + port},
        {"nested protocols", Via::redirect, "concat:tcp://" + port + "|" + localFile},
        {"a part of a file", Via::station, "subfile,,start,0,end,0,,:" + localFile},
        {"a station's local file", Via::station, localFile},
        {"a station's raw TCP", Via::station, "tcp://" + port},
        {"a playlist naming a local file", Via::playlist, localFile},
        {"a playlist naming raw TCP", Via::playlist, "tcp://" + port},
        {"a secure redirect, then a plain one", Via::redirect, "",
         MediaFailureKind::insecureRedirect},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mount = "/case" + std::to_string(++number) + ".mp3";
        std::string address = c.address;
        if (c.via == Via::redirect && c.kind == MediaFailureKind::insecureRedirect) {
            secureStream.redirect(mount, secureStream.url(mount + ".next"));
            secureStream.redirect(mount + ".next", stream.url("/b.mp3"));
            address = secureStream.url(mount);
        } else if (c.via == Via::redirect) {
            stream.redirect(mount, c.address);
            address = stream.url(mount);
        } else if (c.via == Via::playlist) {
            stream.serveDocument(mount, "audio/x-mpegurl", c.address + "\n");
            address = stream.url(mount);
        }
        const int plainBefore = stream.connections("/b.mp3");
        const std::size_t playersBefore = engine->players.size();
        player->play(FixtureChannel{c.name, c.name, address});
        ASSERT_TRUE(spinUntil(
            [&] {
                return player->streamCondition() == Player::StreamCondition::failed ||
                       (engine->players.size() > playersBefore && engine->newestStarted());
            },
            20s));
        EXPECT_EQ(player->streamCondition(), Player::StreamCondition::failed);
        EXPECT_EQ(player->streamProblemKind(), c.kind);
        EXPECT_FALSE(engine->newestStarted()) << "it played";
        EXPECT_EQ(stream.connections("/b.mp3"), plainBefore) << "the plain address was asked";
    }
    // What a refused address would have reached, had anything tried it late.
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(target.accepted(), 0) << "a refused address was connected to";
}

// A playlist the station sends is followed to the web address it names.
TEST_F(MpvTlsPlaybackTest, APlaylistNamingAStreamPlaysIt) {
    useEngineTrusting(secureStream.certificateFile());
    stream.serveDocument("/list.m3u", "audio/x-mpegurl", "#EXTM3U\n" + stream.url("/b.mp3") + "\n");
    player->play(FixtureChannel{"list", "List", stream.url("/list.m3u")});
    ASSERT_TRUE(spinUntil([&] { return engine->newestStarted(); }, 20s));
    EXPECT_EQ(player->streamCondition(), Player::StreamCondition::normal);
    EXPECT_EQ(stream.openStreams("/b.mp3"), 1);
}

}  // namespace
}  // namespace kestrum
