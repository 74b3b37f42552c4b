// SPDX-License-Identifier: GPL-3.0-or-later
// How far behind live the player says it is, what a resume after a long pause reports,
// and when the listener is told of a changed delay; the platform player is a fake whose
// time line the test sets.
#include <gtest/gtest.h>

#include <chrono>

#include "core/playback/time_shift.h"
#include "tests/playback/playback_unit_fixture.h"

namespace kestrum::testing {
namespace {

using namespace std::chrono_literals;

// The window [start, end) in seconds.
MediaTimeRange windowOf(std::int64_t start, std::int64_t end) {
    return {seconds(start), seconds(end - start)};
}

class TimeShiftUnitTest : public PlaybackUnitTest {
  protected:
    // A stream that started 4 s behind the end of what it had received (the server's
    // burst) and has played until the live lag is known.
    std::shared_ptr<FakeMediaPlayer> startLive(Player& player, const TestChannel& channel) {
        auto stream = playToStart(player, channel);
        stream->ranges = {windowOf(0, 4)};
        stream->fireStarted();
        stream->time = seconds(3);
        stream->ranges = {windowOf(0, 7)};
        executor->advance(kLiveLagSettleTime + 1s);
        executor->drainMain();
        return stream;
    }
};

TEST(TimeShiftText, DelaysShowAsMinutesAndSeconds) {
    EXPECT_EQ(formatDelay(7.4), "0:07");
    EXPECT_EQ(formatDelay(135), "2:15");
    EXPECT_EQ(formatDelay(3723), "1:02:03");
    EXPECT_EQ(formatDelay(-3), "0:00");
}

TEST_F(TimeShiftUnitTest, TheServersBurstIsNotADelayButAPauseIs) {
    auto player = makePlayer();
    auto stream = startLive(*player, a);
    ASSERT_TRUE(player->secondsBehindLive());
    EXPECT_DOUBLE_EQ(*player->secondsBehindLive(), 0);
    EXPECT_FALSE(player->noticeableDelay());

    player->pause();
    stream->ranges = {windowOf(0, 27)};  // twenty seconds on air
    player->resume();
    EXPECT_DOUBLE_EQ(*player->secondsBehindLive(), 20);
    EXPECT_DOUBLE_EQ(*player->noticeableDelay(), 20);
    EXPECT_FALSE(player->resumedAtWindowStart());
}

TEST_F(TimeShiftUnitTest, BackAtTheLiveEdgeTheChangeIsTold) {
    auto player = makePlayer();
    auto stream = startLive(*player, a);
    // Told apart from the state changes, which show the delay themselves.
    int told = 0;
    PlaybackSnapshot last = player->snapshot();
    player->onChange = [&](const PlaybackSnapshot& state) {
        if (state.phase == last.phase && state.behindLive != last.behindLive) ++told;
        last = state;
    };
    player->pause();
    stream->ranges = {windowOf(0, 27)};
    player->resume();  // the state change itself shows the delay
    executor->advance(1s);
    executor->drainMain();
    EXPECT_EQ(told, 0);

    player->seekToLive();
    ASSERT_EQ(stream->seeks.size(), 1u);
    stream->time = seconds(27);
    stream->fireSeeked();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(player->noticeableDelay());
}

TEST_F(TimeShiftUnitTest, AResumeFromWhereThePlatformMovedThePausedMomentSaysSo) {
    auto player = makePlayer();
    auto stream = startLive(*player, a);
    player->pause();
    stream->time = seconds(40);  // the paused moment left the window
    stream->ranges = {windowOf(30, 50)};
    player->resume();
    EXPECT_TRUE(player->resumedAtWindowStart());
    player->pause();
    EXPECT_FALSE(player->resumedAtWindowStart());
}

TEST_F(TimeShiftUnitTest, AChannelThatCannotSeekResumesLiveAfresh) {
    auto player = makePlayer();
    auto stream = startLive(*player, unseekable);
    EXPECT_FALSE(player->secondsBehindLive());
    player->pause();
    player->resume();
    executor->runAll();
    EXPECT_EQ(engine->count(), 2u) << "a new stream from the live edge";
    player->seekToLive();
    EXPECT_TRUE(stream->seeks.empty());
}

}  // namespace
}  // namespace kestrum::testing
