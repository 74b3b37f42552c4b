// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "tests/playback/playback_unit_fixture.h"

namespace kestrum::testing {
namespace {

using Status = RemoteCommandHandlerStatus;
using Kind = RemoteCommandKind;

// Where the player stands when a command arrives.
enum class Situation {
    gone,               // the player object has been destroyed
    idle,               // nothing played yet
    starting,           // a first channel chosen, its stream not started
    playing,            // a seekable channel playing
    paused,             // the same, paused
    playingUnseekable,  // a channel that cannot seek, playing
};

// What the command did.
enum class Effect { nothing, play, pause, resume, skipForward, skipBackward };

// One row of the table: the command sent, where the player stands, and both results to check.
// Status and effect are separate because a command can report success and still do nothing.
struct CommandCase {
    Kind command;
    Situation situation;
    Status status;
    Effect effect;
};

// Names the situation in failure traces. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a new one; the final return covers a value outside the
// enumeration.
const char* nameOf(Situation s) {
    switch (s) {
        case Situation::gone:
            return "gone";
        case Situation::idle:
            return "idle";
        case Situation::starting:
            return "starting";
        case Situation::playing:
            return "playing";
        case Situation::paused:
            return "paused";
        case Situation::playingUnseekable:
            return "playing unseekable";
    }
    return "?";
}

class RemoteCommandTableTest : public PlaybackUnitTest {};

// Each row gets its own player, is brought to its situation, receives one command, and is judged
// by what changed from just before the command to just after it.
TEST_F(RemoteCommandTableTest, EveryHandlersActionAndStatus) {
    constexpr Status ok = Status::success;
    constexpr Status failed = Status::commandFailed;
    // The failures follow a pattern. Play fails only where there is no player or no channel to
    // start. The track commands fail wherever they cannot skip, while the skip commands report
    // success in the same situations and do nothing.
    const std::vector<CommandCase> table = {
        {Kind::play, Situation::gone, failed, Effect::nothing},
        {Kind::play, Situation::idle, failed, Effect::nothing},
        // Play starts or resumes; what plays or opens already goes on undisturbed.
        {Kind::play, Situation::starting, ok, Effect::nothing},
        {Kind::play, Situation::playing, ok, Effect::nothing},
        {Kind::play, Situation::paused, ok, Effect::resume},

        {Kind::pause, Situation::gone, ok, Effect::nothing},
        {Kind::pause, Situation::idle, ok, Effect::nothing},
        {Kind::pause, Situation::playing, ok, Effect::pause},

        {Kind::togglePlayPause, Situation::gone, ok, Effect::nothing},
        {Kind::togglePlayPause, Situation::idle, ok, Effect::nothing},
        // The menu's rule: a channel that opens pauses, and nothing starts behind it.
        {Kind::togglePlayPause, Situation::starting, ok, Effect::pause},
        {Kind::togglePlayPause, Situation::playing, ok, Effect::pause},
        {Kind::togglePlayPause, Situation::paused, ok, Effect::resume},

        {Kind::skipForward, Situation::gone, ok, Effect::nothing},
        {Kind::skipForward, Situation::playing, ok, Effect::skipForward},
        {Kind::skipForward, Situation::playingUnseekable, ok, Effect::nothing},
        {Kind::skipBackward, Situation::gone, ok, Effect::nothing},
        {Kind::skipBackward, Situation::playing, ok, Effect::skipBackward},
        {Kind::skipBackward, Situation::playingUnseekable, ok, Effect::nothing},

        {Kind::nextTrack, Situation::gone, failed, Effect::nothing},
        {Kind::nextTrack, Situation::idle, failed, Effect::nothing},
        {Kind::nextTrack, Situation::playingUnseekable, failed, Effect::nothing},
        {Kind::nextTrack, Situation::playing, ok, Effect::skipForward},
        {Kind::previousTrack, Situation::gone, failed, Effect::nothing},
        {Kind::previousTrack, Situation::idle, failed, Effect::nothing},
        {Kind::previousTrack, Situation::playingUnseekable, failed, Effect::nothing},
        {Kind::previousTrack, Situation::playing, ok, Effect::skipBackward},
    };

    for (const auto& row : table) {
        SCOPED_TRACE(::testing::Message() << "command " << static_cast<int>(row.command) << ", "
                                          << nameOf(row.situation));
        // A fresh command center per row, so that handlers left by an earlier row's player cannot
        // answer. It has to be installed before the player is made, because the player attaches
        // its handlers on creation.
        commands = std::make_shared<RemoteCommandCenter>();
        Service<RemoteCommandCenter>::install(commands);
        auto player = makePlayer();
        std::shared_ptr<FakeMediaPlayer> stream;
        switch (row.situation) {
            case Situation::gone:
                // The stream is kept by the test after its player is gone, so a handler that still
                // acted on it would be noticed.
                stream = playToStart(*player, a);
                player.reset();
                break;
            case Situation::idle:
                break;
            case Situation::starting:
                // The executor is not run, so the address lookup stays queued and stream stays
                // null. The checks below therefore test stream before using it.
                player->play(a);
                break;
            case Situation::playing:
                stream = playToStart(*player, a);
                stream->fireStarted();
                break;
            case Situation::paused:
                stream = playToStart(*player, a);
                stream->fireStarted();
                player->pause();
                break;
            case Situation::playingUnseekable:
                stream = playToStart(*player, unseekable);
                stream->fireStarted();
                break;
        }
        // With 300 s in a range of 0 to 600 s a skip is possible on every stream, so an unseekable
        // channel is refused for being unseekable and not for want of a range.
        if (stream) {
            stream->time = seconds(300);
            stream->ranges = {{seconds(0), seconds(600)}};
        }
        // Baselines are taken after the setup, which itself plays, pauses and publishes. The
        // center is shared by all rows, so its list also holds the states of earlier ones.
        std::size_t tasks = executor->pendingBackground();
        std::size_t states = center->states.size();
        int plays = stream ? stream->playCalls : 0;
        int pauses = stream ? stream->pauseCalls : 0;

        // The event asks for 30 s; the handlers always move by their own 15 s.
        Status status = commands->dispatch({row.command, 30});

        EXPECT_EQ(status, row.status);
        // Choosing a channel queues an address lookup, so a longer background queue is the sign
        // that the command started a channel afresh.
        bool played = executor->pendingBackground() > tasks;
        bool published = center->states.size() > states;
        // A total and not a difference, because no situation above makes a seek while it is being
        // set up.
        std::size_t seeks = stream ? stream->seeks.size() : 0;
        switch (row.effect) {
            case Effect::nothing:
                EXPECT_FALSE(played);
                EXPECT_FALSE(published);
                EXPECT_EQ(seeks, 0u);
                if (stream) {
                    // Both counters only go up, so an unchanged sum means that neither moved.
                    EXPECT_EQ(stream->playCalls + stream->pauseCalls, plays + pauses);
                }
                break;
            case Effect::play:
                EXPECT_TRUE(played);
                EXPECT_EQ(center->infos.back().itemId, "a");
                if (stream) {
                    EXPECT_EQ(stream->playCalls, plays) << "no resume";
                }
                break;
            case Effect::pause:
                EXPECT_FALSE(played);
                ASSERT_TRUE(published);
                EXPECT_EQ(center->states.back(), PlaybackState::paused);
                // In the starting situation there is no stream to pause, and the published state
                // is the only evidence.
                if (stream) {
                    EXPECT_EQ(stream->pauseCalls, pauses + 1);
                }
                break;
            case Effect::resume:
                EXPECT_FALSE(played);
                ASSERT_TRUE(published);
                EXPECT_EQ(center->states.back(), PlaybackState::playing);
                // Needs no null check, as the rows that expect a resume all use the paused
                // situation, which has a stream.
                EXPECT_EQ(stream->playCalls, plays + 1);
                break;
            case Effect::skipForward:
            case Effect::skipBackward: {
                ASSERT_EQ(seeks, 1u);
                // From 300 s the handlers' own step gives 315 s or 285 s. Following the event's 30
                // s would give 330 s or 270 s and fail here.
                auto expected = seconds(row.effect == Effect::skipForward ? 315 : 285);
                EXPECT_EQ(mediaTimeCompare(stream->seeks[0].target, expected), 0);
                EXPECT_FALSE(published);
                break;
            }
        }
        // Works off what the row left queued, such as the lookup of the starting situation, so
        // that it cannot run during a later row.
        executor->runAll();
    }
}

// The player fills in the intervals and the handlers when it is created, so nothing needs to be
// played here.
TEST_F(RemoteCommandTableTest, SkipCommandsOfferFifteenSeconds) {
    auto player = makePlayer();
    EXPECT_EQ(commands->skipForwardCommand().preferredIntervals(), std::vector<double>{15.0});
    EXPECT_EQ(commands->skipBackwardCommand().preferredIntervals(), std::vector<double>{15.0});
    // Casting the index reaches each command because the kinds are numbered from zero without
    // gaps. One without a handler would show up here even if the table has no row for it.
    for (std::size_t kind = 0; kind < kRemoteCommandKindCount; ++kind) {
        EXPECT_TRUE(commands->command(static_cast<Kind>(kind)).hasTargets());
    }
}

}  // namespace
}  // namespace kestrum::testing
