// SPDX-License-Identifier: GPL-3.0-or-later
// A stream that fails or drops: what the player shows, when it reconnects, and when it
// gives up. The clock is the manual executor's, so every wait is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/playback/connectivity.h"
#include "core/playback/reconnect_policy.h"
#include "tests/playback/playback_unit_fixture.h"

namespace kestrum::testing {
namespace {

using namespace std::chrono_literals;
using Condition = RadioAudioPlayer<TestChannel>::StreamCondition;

// Tests play the part of the platform: they fire started and failed on the fake streams the engine
// made, then move the clock to let timeouts and retries run. The outcome is read from the player's
// condition, the recorded snapshots and the states given to the now-playing center, while the
// engine's count tells how many connections were tried. The engine does not own its streams, so a
// shared pointer kept by a test keeps that stream alive and has to be reset before a release is
// checked. The delay rule is also tested alone, without a player.
class StreamTroubleTest : public PlaybackUnitTest {
  protected:
    // Recording starts before any play, so the tests see each phase from the beginning. The player
    // gets the fixture's policy, which lets a test reckon with values such as startTimeout.
    std::shared_ptr<Player> makeWatchedPlayer() {
        auto player = makePlayer();
        record(*player);
        player->reconnectPolicy = policy;
        return player;
    }

    // Platform players alive now: never more than one connection at a time.
    int alivePlayers() const {
        // An entry expires when its last owner lets go, so a stream still held by the test counts
        // as alive too.
        int alive = 0;
        for (const auto& made : engine->made) alive += made.expired() ? 0 : 1;
        return alive;
    }

    // Runs the clock until the next reconnect attempt has been made; returns the wait.
    std::chrono::milliseconds waitForAttempt() {
        // Advancing by zero first lets an attempt that is already due run, which gives a wait of
        // 0. After that the clock moves in steps of 100 ms, so a wait of 1000 ms takes ten steps
        // and any other is rounded up to a full step. With no timer left the loop ends without an
        // attempt instead of running forever.
        std::size_t before = engine->count();
        std::chrono::milliseconds waited{0};
        executor->advance(0ms);
        executor->drainMain();
        while (engine->count() == before && executor->pendingTimed() > 0) {
            executor->advance(100ms);
            waited += 100ms;
            executor->drainMain();
        }
        return waited;
    }

    ReconnectPolicy policy;
};

using Phases = std::vector<PlaybackPhase>;

TEST_F(StreamTroubleTest, AStreamThatNeverPlayedFailsAtOnceAndIsDropped) {
    auto player = makeWatchedPlayer();
    auto stream = playToStart(*player, a);
    std::size_t before = published.size();
    stream->fireFailed("HTTP 404");
    // Gives up the test's own hold on the stream; otherwise it could not be released, whatever the
    // player did.
    stream.reset();

    EXPECT_TRUE(engine->released(0)) << "the dead platform player is dropped";
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    EXPECT_EQ(player->streamProblem(), "HTTP 404");
    EXPECT_FALSE(player->isPlayingOrReconnecting());
    EXPECT_EQ(player->currentChannel()->id, "a");
    EXPECT_EQ(center->states.back(), PlaybackState::stopped);
    EXPECT_EQ(phasesSince(before), Phases{PlaybackPhase::failed}) << "told once";
    EXPECT_EQ(published.back().failureReason, "HTTP 404");
    // The longest wait between retries is one minute, so ten minutes would bring out any retry
    // that had been scheduled.
    executor->advance(600s);
    executor->runAll();
    EXPECT_EQ(engine->count(), 1u) << "a stream that never played is not retried by itself";
}

TEST_F(StreamTroubleTest, ChoosingAFailedChannelAgainStartsItAfresh) {
    const char* ways[] = {"resume", "play command", "toggle command"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        // Each round starts with an empty list, so index 1 and the count of 2 below mean the same
        // for all three ways: one failed stream and one fresh one.
        engine->made.clear();
        auto player = makeWatchedPlayer();
        playToStart(*player, a)->fireFailed("connection refused");
        ASSERT_EQ(player->streamCondition(), Condition::failed);

        std::string chosen = way;
        if (chosen == "resume") player->resume();
        if (chosen == "play command") commands->dispatch({RemoteCommandKind::play});
        if (chosen == "toggle command") commands->dispatch({RemoteCommandKind::togglePlayPause});
        // Checked before the executor runs: the listener sees the choice taken at once, not when
        // the queued work gets done.
        EXPECT_EQ(player->streamCondition(), Condition::normal);
        EXPECT_EQ(center->states.back(), PlaybackState::playing);
        executor->runAll();
        ASSERT_EQ(engine->count(), 2u);
        EXPECT_EQ(engine->player(1)->playCalls, 1);
        EXPECT_EQ(player->phase(), PlaybackPhase::connecting);
    }
}

TEST_F(StreamTroubleTest, ADroppedStreamReconnectsEveryTenSecondsThenEveryMinuteUntilPaused) {
    auto player = makeWatchedPlayer();
    auto stream = playToStart(*player, a);
    stream->fireStarted();
    stream->fireFailed("connection lost");
    stream.reset();
    EXPECT_EQ(player->streamCondition(), Condition::reconnecting);
    EXPECT_TRUE(player->isPlayingOrReconnecting()) << "the check mark stays while reconnecting";
    EXPECT_EQ(center->states.back(), PlaybackState::playing);

    // Half an hour down: the listener still wants it, so it is never given up.
    std::vector<long> quickWaits, slowWaits;
    // Sums the simulated waits, so the half hour passes without real time.
    std::chrono::milliseconds down{0};
    while (down < 30min) {
        auto waited = waitForAttempt();
        ASSERT_EQ(player->streamCondition(), Condition::reconnecting) << "after " << down.count();
        down += waited;
        (down <= 10min ? quickWaits : slowWaits).push_back(static_cast<long>(waited.count()));
        // The test keeps no pointer to the attempts, so a second live one here would mean the
        // player had opened a connection without dropping the last.
        EXPECT_LE(alivePlayers(), 1);
        engine->player(engine->count() - 1)->fireFailed("connection refused");
        EXPECT_EQ(alivePlayers(), 0);
    }
    EXPECT_TRUE(player->isPlayingOrReconnecting());
    EXPECT_EQ(center->states.back(), PlaybackState::playing);
    // At once, then doubling up to ten seconds for ten minutes, then a minute apart.
    ASSERT_GE(quickWaits.size(), 7u);
    // The wait doubles from 1000 to 8000 ms; the next doubling would give 16000 and is held at
    // 10000.
    EXPECT_EQ(std::vector<long>(quickWaits.begin(), quickWaits.begin() + 7),
              (std::vector<long>{0, 1000, 2000, 4000, 8000, 10000, 10000}));
    EXPECT_LE(*std::max_element(quickWaits.begin(), quickWaits.end()), 10000);
    ASSERT_GE(slowWaits.size(), 15u);
    // Only the tail is compared, because the first entry can still be a quick wait. The waits add
    // up to 15 s and then grow by 10 s to 595 s; the next one, also 10 s, ends at 605 s and is
    // filed as slow.
    EXPECT_EQ(std::vector<long>(slowWaits.end() - 10, slowWaits.end()),
              std::vector<long>(10, 60000));

    player->pause();  // the listener no longer wants it: it is paused, not failed
    EXPECT_EQ(player->streamCondition(), Condition::normal);
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::paused);
    EXPECT_EQ(center->states.back(), PlaybackState::paused);
    std::size_t attempts = engine->count();
    executor->advance(600s);
    executor->runAll();
    EXPECT_EQ(engine->count(), attempts) << "nothing left that tries again";
}

TEST_F(StreamTroubleTest, AReconnectThatPlaysEndsTheTroubleAndAnUntrustedServerIsNotRetried) {
    auto player = makeWatchedPlayer();
    auto stream = playToStart(*player, a);
    stream->fireStarted();
    std::size_t before = published.size();
    stream->fireFailed("connection lost");
    waitForAttempt();
    auto retry = engine->player(1);
    retry->fireStarted();
    EXPECT_EQ(player->streamCondition(), Condition::normal);
    EXPECT_EQ(player->streamProblem(), "");
    // Exactly two phases: the retry shows no separate connecting phase in between.
    EXPECT_EQ(phasesSince(before), (Phases{PlaybackPhase::reconnecting, PlaybackPhase::playing}));

    // The flag makes this failure final. The stream had played, so without it the player would go
    // on to reconnect, as it did after the first loss.
    retry->fireFailed("certificate not trusted", true);
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    executor->advance(600s);
    executor->runAll();
    EXPECT_EQ(engine->count(), 2u);
}

TEST_F(StreamTroubleTest, TheNetworkComingBackMakesTheNextAttemptAtOnce) {
    auto connectivity = std::make_shared<Connectivity>();
    ScopedService<Connectivity> installed(connectivity);
    auto player = makeWatchedPlayer();
    // Has to stay above the 11 s advanced at the end, or the attempt under way would time out and
    // a further one could spoil the count.
    player->reconnectPolicy.startTimeout = 30s;  // attempts stay under way below
    connectivity->restored();
    executor->runAll();
    EXPECT_EQ(engine->count(), 0u) << "nothing to bring back before a play";

    auto stream = playToStart(*player, a);
    stream->fireStarted();
    connectivity->restored();
    EXPECT_EQ(engine->count(), 1u) << "a playing stream is left alone";

    stream->fireFailed("connection lost");
    stream.reset();
    // Down for minutes: the next attempt is seconds away.
    for (int i = 0; i < 20; ++i) {
        // Twenty rounds wait 0, 1, 2, 4 and 8 s and then 10 s fifteen times, 165 s in all. That is
        // still in the quick part, so the attempt now pending is 10 s away.
        waitForAttempt();
        engine->player(engine->count() - 1)->fireFailed("no network");
    }
    std::size_t attempts = engine->count();
    // Without a pending timer the next check would not show that the network's return came ahead
    // of the schedule.
    ASSERT_GT(executor->pendingTimed(), 0u);
    connectivity->restored();
    ASSERT_EQ(engine->count(), attempts + 1) << "tried at once, without the clock moving";
    EXPECT_EQ(engine->player(attempts)->playCalls, 1);

    // An attempt under way when the network returns is replaced by a fresh one.
    connectivity->restored();
    EXPECT_EQ(engine->count(), attempts + 2);
    // The replaced attempt is dropped, not left to run beside the new one.
    EXPECT_EQ(alivePlayers(), 1);
    // The attempt that was scheduled before does not come on top.
    executor->advance(11s);
    // The 11 s cover the 10 s wait that was pending when the network came back, so a timer left
    // over would have fired by now.
    executor->drainMain();
    EXPECT_EQ(engine->count(), attempts + 2);
    engine->player(attempts + 1)->fireStarted();
    EXPECT_EQ(player->streamCondition(), Condition::normal);
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(StreamTroubleTest, AServerThatSendsNoAudioFailsAfterTheStartTimeout) {
    auto player = makeWatchedPlayer();
    playToStart(*player, a);
    // One millisecond short of the limit nothing may have happened yet; the next millisecond
    // brings the failure. The stream never started, so it fails outright instead of reconnecting.
    executor->advance(policy.startTimeout - 1ms);
    executor->drainMain();
    EXPECT_EQ(player->streamCondition(), Condition::normal);
    executor->advance(1ms);
    executor->drainMain();
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    EXPECT_EQ(player->streamProblem(), "no audio from the server");
    EXPECT_TRUE(engine->released(0));
}

TEST_F(StreamTroubleTest, LeavingOrPausingEndsWhatTheOldStreamHadScheduled) {
    auto player = makeWatchedPlayer();
    auto first = playToStart(*player, a);
    first->fireStarted();
    player->play(b);  // the old stream stays, paused, until b's starts
    // Stream a had played, so this loss would normally start a reconnect. With b chosen it must
    // change neither b's condition nor the number of streams.
    first->fireFailed("connection lost");
    EXPECT_EQ(player->streamCondition(), Condition::normal) << "b is not a's failure";
    executor->runAll();
    ASSERT_EQ(engine->count(), 2u);
    EXPECT_EQ(player->phase(), PlaybackPhase::connecting);

    auto second = engine->player(1);
    second->fireStarted();
    second->fireFailed("connection lost");
    ASSERT_EQ(player->streamCondition(), Condition::reconnecting);
    player->pause();  // the user no longer wants it
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::paused);
    // Passes every wait the policy can give, so a retry scheduled before the pause would show up
    // in the count.
    executor->advance(600s);
    executor->runAll();
    EXPECT_EQ(engine->count(), 2u) << "no attempt after a pause";
}

TEST_F(StreamTroubleTest, AnEngineThatCannotPlayFailsWithItsReason) {
    // Set before the play, so the failure comes from the engine itself and no stream is there to
    // report it. The reason still has to reach streamProblem.
    engine->unavailable = true;
    auto player = makeWatchedPlayer();
    player->play(a);
    executor->runAll();
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    EXPECT_EQ(player->streamProblem(), "no media engine");
}

TEST(ReconnectDelayTest, StartsAtOnceGrowsToTenSecondsForTenMinutesThenAMinute) {
    ReconnectPolicy policy;
    struct Case {
        int attempt;
        std::chrono::milliseconds elapsed;
        std::chrono::milliseconds delay;
    };
    // In the first rows the elapsed time is the sum of the waits before: attempt 4 comes after 0,
    // 1, 2 and 4 s, at 7 s. The long wait begins at exactly 600 s, not at 599 s. It is an upper
    // limit only, so attempt 4 after 11 minutes still waits 8 s and attempt 0 does not wait at
    // all. Attempt 1000000 checks that the doubling cannot overflow.
    const Case cases[] = {
        {0, 0ms, 0ms},       {1, 0ms, 1000ms},   {2, 1s, 2000ms},        {3, 3s, 4000ms},
        {4, 7s, 8000ms},     {5, 15s, 10000ms},  {9, 80s, 10000ms},      {60, 599s, 10000ms},
        {60, 600s, 60000ms}, {4, 11min, 8000ms}, {1000000, 5h, 60000ms}, {0, 5h, 0ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reconnectDelay(policy, c.attempt, c.elapsed), c.delay)
            << "attempt " << c.attempt << " after " << c.elapsed.count() << " ms";
    }
}

}  // namespace
}  // namespace kestrum::testing
