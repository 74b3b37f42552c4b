// SPDX-License-Identifier: GPL-3.0-or-later
// A stream that fails or drops: what the player shows, when it reconnects, and when it
// gives up. The clock is the manual executor's, so every wait is exact.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/playback/reconnect_policy.h"
#include "tests/playback/playback_unit_fixture.h"

namespace kestrum::testing {
namespace {

using namespace std::chrono_literals;
using Condition = RadioAudioPlayer<TestChannel>::StreamCondition;

class StreamTroubleTest : public PlaybackUnitTest {
  protected:
    std::shared_ptr<Player> makeWatchedPlayer() {
        auto player = makePlayer();
        player->onStreamConditionChange = [this] { ++conditionChanges; };
        player->reconnectPolicy = policy;
        return player;
    }

    // Platform players alive now: never more than one connection at a time.
    int alivePlayers() const {
        int alive = 0;
        for (const auto& made : engine->made) alive += made.expired() ? 0 : 1;
        return alive;
    }

    // Runs the clock until the next reconnect attempt has been made; returns the wait.
    std::chrono::milliseconds waitForAttempt() {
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

    ReconnectPolicy policy{1000ms, 60000ms, 4000ms, 30000ms, 90000ms, 10000ms};
    int conditionChanges = 0;
};

TEST_F(StreamTroubleTest, AStreamThatNeverPlayedFailsAtOnceAndIsDropped) {
    auto player = makeWatchedPlayer();
    int stateChanges = 0;
    auto stream = playToStart(*player, a);
    player->onStateChange = [&] { ++stateChanges; };
    stream->fireFailed("HTTP 404");
    stream.reset();

    EXPECT_TRUE(engine->released(0)) << "the dead platform player is dropped";
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    EXPECT_EQ(player->streamProblem(), "HTTP 404");
    EXPECT_FALSE(player->isPlayingOrReconnecting());
    EXPECT_EQ(player->currentChannel()->id, "a");
    EXPECT_EQ(center->states.back(), PlaybackState::stopped);
    EXPECT_EQ(conditionChanges, 1);
    EXPECT_EQ(stateChanges, 0) << "the play/pause/resume callback keeps its meaning";
    executor->advance(600s);
    executor->runAll();
    EXPECT_EQ(engine->count(), 1u) << "a stream that never played is not retried by itself";
}

TEST_F(StreamTroubleTest, ChoosingAFailedChannelAgainStartsItAfresh) {
    const char* ways[] = {"resume", "play command", "toggle command"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        engine->made.clear();
        auto player = makeWatchedPlayer();
        playToStart(*player, a)->fireFailed("connection refused");
        ASSERT_EQ(player->streamCondition(), Condition::failed);

        std::string chosen = way;
        if (chosen == "resume") player->resume();
        if (chosen == "play command") commands->dispatch({RemoteCommandKind::play});
        if (chosen == "toggle command") commands->dispatch({RemoteCommandKind::togglePlayPause});
        EXPECT_EQ(player->streamCondition(), Condition::normal);
        EXPECT_EQ(center->states.back(), PlaybackState::playing);
        executor->runAll();
        ASSERT_EQ(engine->count(), 2u);
        EXPECT_EQ(engine->player(1)->playCalls, 1);
        EXPECT_TRUE(player->isPlaying());
    }
}

TEST_F(StreamTroubleTest, ADroppedStreamReconnectsWithGrowingWaitsUntilTheBudgetIsSpent) {
    auto player = makeWatchedPlayer();
    auto stream = playToStart(*player, a);
    stream->fireStarted();
    stream->fireFailed("connection lost");
    stream.reset();
    EXPECT_EQ(player->streamCondition(), Condition::reconnecting);
    EXPECT_TRUE(player->isPlayingOrReconnecting()) << "the check mark stays while reconnecting";
    EXPECT_EQ(center->states.back(), PlaybackState::playing);

    std::vector<long> waits;
    while (player->streamCondition() == Condition::reconnecting) {
        auto waited = waitForAttempt();
        if (player->streamCondition() != Condition::reconnecting) break;
        waits.push_back(static_cast<long>(waited.count()));
        EXPECT_LE(alivePlayers(), 1);
        engine->player(engine->count() - 1)->fireFailed("connection refused");
        EXPECT_EQ(alivePlayers(), 0);
    }
    // At once, then doubling up to the quick cap; the budget ends it.
    ASSERT_GE(waits.size(), 6u);
    EXPECT_EQ(std::vector<long>(waits.begin(), waits.begin() + 5),
              (std::vector<long>{0, 1000, 2000, 4000, 4000}));
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    EXPECT_EQ(player->streamProblem(), "connection refused");
    EXPECT_EQ(center->states.back(), PlaybackState::stopped);
    std::size_t attempts = engine->count();
    executor->advance(600s);
    executor->runAll();
    EXPECT_EQ(engine->count(), attempts) << "nothing left that tries again";
}

TEST_F(StreamTroubleTest, AReconnectThatPlaysEndsTheTroubleAndAnUntrustedServerIsNotRetried) {
    auto player = makeWatchedPlayer();
    auto stream = playToStart(*player, a);
    stream->fireStarted();
    stream->fireFailed("connection lost");
    waitForAttempt();
    auto retry = engine->player(1);
    retry->fireStarted();
    EXPECT_EQ(player->streamCondition(), Condition::normal);
    EXPECT_EQ(player->streamProblem(), "");
    EXPECT_EQ(conditionChanges, 2);

    retry->fireFailed("certificate not trusted", true);
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    executor->advance(600s);
    executor->runAll();
    EXPECT_EQ(engine->count(), 2u);
}

TEST_F(StreamTroubleTest, AServerThatSendsNoAudioFailsAfterTheStartTimeout) {
    auto player = makeWatchedPlayer();
    playToStart(*player, a);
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
    first->fireFailed("connection lost");
    EXPECT_EQ(player->streamCondition(), Condition::normal) << "b is not a's failure";
    executor->runAll();
    ASSERT_EQ(engine->count(), 2u);
    EXPECT_TRUE(player->isPlaying());

    auto second = engine->player(1);
    second->fireStarted();
    second->fireFailed("connection lost");
    ASSERT_EQ(player->streamCondition(), Condition::reconnecting);
    player->pause();  // the user no longer wants it
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    executor->advance(600s);
    executor->runAll();
    EXPECT_EQ(engine->count(), 2u) << "no attempt after a pause";
}

TEST_F(StreamTroubleTest, AnEngineThatCannotPlayFailsWithItsReason) {
    engine->unavailable = true;
    auto player = makeWatchedPlayer();
    player->play(a);
    executor->runAll();
    EXPECT_EQ(player->streamCondition(), Condition::failed);
    EXPECT_EQ(player->streamProblem(), "no media engine");
}

TEST(ReconnectDelayTest, StartsAtOnceGrowsAndIsCappedQuicklyFirstThenLonger) {
    ReconnectPolicy policy;
    struct Case {
        int attempt;
        std::chrono::milliseconds elapsed;
        std::chrono::milliseconds delay;
    };
    const Case cases[] = {
        {0, 0ms, 0ms},    {1, 0ms, 1000ms},  {2, 1s, 2000ms},  {3, 3s, 4000ms},
        {9, 50s, 4000ms}, {9, 60s, 30000ms}, {4, 70s, 8000ms}, {1000, 170s, 30000ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reconnectDelay(policy, c.attempt, c.elapsed), c.delay)
            << "attempt " << c.attempt << " after " << c.elapsed.count() << " ms";
    }
}

}  // namespace
}  // namespace kestrum::testing
