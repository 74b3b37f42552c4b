// SPDX-License-Identifier: GPL-3.0-or-later
// Switching channels as fast as a hand (or a stuck key) can, on real libmpv playing
// through a real sound server: whatever the rate, the process must come back to one
// stream, one audio client and the threads, descriptors and memory it had before.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "core/playback/radio_audio_player.h"
#include "core/playback/remote_commands.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "platform/linux/mpv/mpv_player.h"
#include "tests/support/desktop_env.h"
#include "tests/support/fake_media_now_playing_center.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/private_sound_server.h"
#include "tests/support/process_usage.h"
#include "tests/support/real_stack.h"
#include "tests/support/watched_mpv_engine.h"

namespace kestrum {
namespace {

using namespace std::chrono_literals;
using testing::LiveStreamFixture;
using testing::spinUntil;

using testing::FixtureChannel;

using Player = RadioAudioPlayer<FixtureChannel>;

// One reading of what the process holds. The same shape serves for the baseline, the running peak
// and the settled state, so they can be compared field by field.
struct Usage {
    long threads = 0;
    long fds = 0;
    long rssAnonKiB = 0;
    int soundClients = 0;
};

// One rate to try: a fresh channel is chosen `switches` times with `interval` of waiting after
// each, so 100 at 20 ms take two seconds plus the time spent measuring.
struct Burst {
    const char* name;
    int switches;
    std::chrono::milliseconds interval;
};

// GoogleTest finds this through the argument's namespace and uses it to describe the parameter;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Burst& burst, std::ostream* out) {
    *out << burst.switches << " switches, one every " << burst.interval.count() << " ms";
}

class MpvFastSwitchTest : public ::testing::TestWithParam<Burst> {
  protected:
    void SetUp() override {
        if (!testing::PrivateSoundServer::available())
            GTEST_SKIP() << "pulseaudio is not installed";
        // The skip above returns before this line, so a null `sound` tells TearDown that nothing
        // was started.
        sound = std::make_unique<testing::PrivateSoundServer>();
        services.start({.remoteCommands = true, .holdMainContext = true});
        services.installNowPlaying(std::make_shared<testing::FakeNowPlayingCenter>());
        linux::MpvEngineOptions options;  // the desktop's own audio output
        options.userAgent = "KestrumTest/1";
        engine = services.useEngine(options);
        player = Player::create("Fixture Radio");
    }

    void TearDown() override {
        // TearDown runs after a skipped SetUp too. Otherwise the player goes first, then the
        // engine, and the services they were set up on stop last.
        if (!sound) return;
        player.reset();
        engine.reset();
        services.stop();
    }

    FixtureChannel channel(const std::string& mount) {
        return FixtureChannel{mount, "Channel " + mount, stream.url(mount)};
    }

    // Braces evaluate left to right, so the thread, descriptor and memory figures are taken before
    // the sound server is asked for its clients.
    Usage usage() {
        return {testing::processStatus("Threads"), testing::openFileDescriptors(),
                testing::processStatus("RssAnon"), sound->clients()};
    }

    // Being started is not enough: the position must also have passed half a second. False while
    // there is no player yet.
    bool newestPlaying() {
        auto newest = engine->newest();
        return newest && newest->stage() == linux::MpvPlayer::Stage::started &&
               newest->currentTime().seconds() > 0.5;
    }

    // Declared first and therefore destroyed last, so the server outlives the stream, services,
    // engine and player below.
    std::unique_ptr<testing::PrivateSoundServer> sound;
    LiveStreamFixture stream;
    testing::RealServices services;
    std::shared_ptr<testing::WatchedEngine> engine;
    std::shared_ptr<Player> player;
};

TEST_P(MpvFastSwitchTest, ComesBackToOneStreamAndItsBaselineResources) {
    const Burst burst = GetParam();
    const std::string mounts[] = {"/a.mp3", "/b.mp3", "/c.mp3"};

    // Baseline: one stream playing and the spare core beside it.
    player->play(channel("/a.mp3"));
    ASSERT_TRUE(
        spinUntil([&] { return newestPlaying() && engine->engine.coresAlive() == 2; }, 30s));
    testing::spinFor(500ms);
    Usage before = usage();
    // The settled state is compared with this count, so a baseline with no client or a second one
    // would make the rest meaningless.
    ASSERT_EQ(before.soundClients, 1);

    Usage peak = before;
    std::string last;
    // Counting from 1 makes the first switch leave /a.mp3 for /b.mp3, so each step changes the
    // channel. 100 switches end on /b.mp3 (100 % 3 = 1), 300 on /a.mp3.
    for (int i = 1; i <= burst.switches; ++i) {
        last = mounts[i % 3];
        player->play(channel(last));
        testing::spinFor(burst.interval);
        // The sound server is asked on every tenth switch only; the 0 in between cannot lower the
        // peak, which starts from the baseline.
        Usage now{testing::processStatus("Threads"), testing::openFileDescriptors(),
                  testing::processStatus("RssAnon"), i % 10 == 0 ? sound->clients() : 0};
        peak = {std::max(peak.threads, now.threads), std::max(peak.fds, now.fds),
                std::max(peak.rssAnonKiB, now.rssAnonKiB),
                std::max(peak.soundClients, now.soundClients)};
    }
    RecordProperty("peak_threads", static_cast<int>(peak.threads));
    RecordProperty("peak_sound_clients", peak.soundClients);
    RecordProperty("peak_rss_anon_kib", static_cast<int>(peak.rssAnonKiB));
    std::printf(
        "baseline threads %ld fds %ld RssAnon %ld KiB; peak threads %ld fds %ld "
        "RssAnon %ld KiB sound clients %d\n",
        before.threads, before.fds, before.rssAnonKiB, peak.threads, peak.fds, peak.rssAnonKiB,
        peak.soundClients);
    EXPECT_LE(peak.soundClients, 3) << "the sound server's clients are a shared, limited resource";

    // Settled: only the last channel plays, audibly, and nothing is left over.
    const std::string& other1 = last == mounts[0] ? mounts[1] : mounts[0];
    // The two channels that must be silent: for /a.mp3 these are b and c, for /b.mp3 a and c, for
    // /c.mp3 a and b.
    const std::string& other2 = last == mounts[2] ? mounts[1] : mounts[2];
    Usage after;
    // All conditions must hold in the same poll. `after` keeps the latest reading, and stays all
    // zeros if the first check never passes; `settled` is false then.
    bool settled = spinUntil(
        [&] {
            if (!newestPlaying() || engine->engine.coresAlive() != 2) return false;
            after = usage();
            return stream.openStreams(last) == 1 && stream.openStreams(other1) == 0 &&
                   stream.openStreams(other2) == 0 && sound->playbackStreams() == 1 &&
                   after.soundClients == before.soundClients && after.threads <= before.threads &&
                   after.fds <= before.fds;
        },
        60s);
    std::printf("after: threads %ld fds %ld RssAnon %ld KiB sound clients %d\n", after.threads,
                after.fds, after.rssAnonKiB, after.soundClients);
    EXPECT_TRUE(settled) << "newest player's stage "
                         << (engine->newest() ? static_cast<int>(engine->newest()->stage()) : -1)
                         << ", cores " << engine->engine.coresAlive() << ", open streams of "
                         << last << ": " << stream.openStreams(last);
    // Checked again one by one, so that after a timeout the report names which condition failed.
    EXPECT_EQ(stream.openStreams(last), 1);
    EXPECT_EQ(stream.openStreams(other1) + stream.openStreams(other2), 0);
    EXPECT_EQ(sound->playbackStreams(), 1) << "the last channel is not heard";
    EXPECT_EQ(after.soundClients, before.soundClients);
    EXPECT_LE(after.threads, before.threads);
    EXPECT_LE(after.fds, before.fds);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A few MiB of give: the playing stream's own window keeps filling meanwhile. (The
    // sanitizers' allocators hold freed memory back, so there it cannot.)
    EXPECT_LE(after.rssAnonKiB, before.rssAnonKiB + 6 * 1024) << "memory was not given back";
#endif
}

// The name becomes the end of the test's full name, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Bursts, MpvFastSwitchTest,
                         ::testing::Values(Burst{"HundredInTwoSeconds", 100, 20ms},
                                           Burst{"ThreeHundredInThirtySeconds", 300, 100ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum
