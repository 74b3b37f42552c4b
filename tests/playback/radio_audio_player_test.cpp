// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/playback/playback_unit_fixture.h"

namespace kestrum::testing {
namespace {

using RadioAudioPlayerTest = PlaybackUnitTest;

// The owner's callback runs inside play(), so what it checks is the order of work within that one
// call: pause the old stream, make the new channel current, publish it, tell the owner, and only
// then queue the address lookup. The rest steps the executor by hand to show which half of the
// start happens on which side.
TEST_F(RadioAudioPlayerTest, PlayUpdatesAtOnceAndStartsTheStreamOnlyWhenTheAddressArrives) {
    auto player = makePlayer();
    auto old = playToStart(*player, a);
    int calls = 0;
    // Set only after channel A has started, so that calls counts what play(b) publishes and
    // nothing from the first start.
    player->onChange = [&](const PlaybackSnapshot& state) {
        ++calls;
        EXPECT_EQ(state.phase, PlaybackPhase::connecting);
        EXPECT_EQ(state.channelName, "Channel B");
        // By the time the owner hears of it: the old stream is paused, the new channel is
        // current and published, and the address is not being resolved yet.
        EXPECT_EQ(old->pauseCalls, 1);
        EXPECT_EQ(player->currentChannel()->id, "b");
        EXPECT_EQ(center->infos.back().title, "Channel B");
        EXPECT_EQ(executor->pendingBackground(), 0u);
    };

    player->play(b);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(player->isPlaying());
    // The desktop is told "playing" from the moment of choice, while isPlaying() stays false until
    // the stream reports its sound.
    EXPECT_EQ(center->states.back(), PlaybackState::playing);
    EXPECT_EQ(executor->pendingBackground(), 1u);

    // The test's own reference has to go first, or the stream would still be alive at the
    // released(0) check below whatever the player does.
    old.reset();
    // The callback expects the connecting phase and an empty background queue. It must be off
    // before fireStarted() publishes the playing phase.
    player->onChange = nullptr;
    executor->runBackground();  // the address is resolved off the main thread...
    EXPECT_EQ(engine->count(), 1u);
    executor->drainMain();  // ...and used on it
    ASSERT_EQ(engine->count(), 2u);
    auto stream = engine->player(1);
    EXPECT_EQ(stream->url, "https://resolved.test/b");
    EXPECT_EQ(stream->playCalls, 1);
    EXPECT_EQ(player->phase(), PlaybackPhase::connecting) << "until its audio begins";
    EXPECT_TRUE(engine->released(0));
    stream->fireStarted();
    EXPECT_TRUE(player->isPlaying());
}

// Both lookups are queued before either runs. With firstTask 0, A's address arrives first and has
// to be dropped; with firstTask 1, B's stream opens first and A's late address must not open a
// second one.
TEST_F(RadioAudioPlayerTest, AChannelOvertakenBeforeItsAddressArrivesNeverStarts) {
    // Whichever of the two tasks finishes first.
    for (std::size_t firstTask : {0u, 1u}) {
        SCOPED_TRACE(firstTask);
        auto player = makePlayer();
        // The engine is shared by both passes, so its list is emptied to let count() and player(0)
        // speak of this pass alone.
        engine->made.clear();
        player->play(a);
        player->play(b);
        executor->runBackground(firstTask);
        executor->drainMain();
        executor->runAll();
        ASSERT_EQ(engine->count(), 1u);
        EXPECT_EQ(engine->player(0)->url, "https://resolved.test/b");
    }
}

// Comparing channel ids could not tell the two choices of A apart, since both lookups carry the id
// "a". The player has to know which choice an address belongs to, and only the last one may open a
// stream.
TEST_F(RadioAudioPlayerTest, TheSameChannelChosenTwiceOpensOnlyTheLatestChoicesStream) {
    // A, B, A before any address arrives; A's two tasks finish in either order.
    for (bool laterTaskFirst : {false, true}) {
        SCOPED_TRACE(laterTaskFirst);
        auto player = makePlayer();
        engine->made.clear();
        player->play(a);
        player->play(b);
        player->play(a);
        // The queue holds A, B, A at indices 0, 1, 2. Once B's task is taken out, the first choice
        // of A is at index 0 and the later one at index 1, which is what the next pick relies on.
        executor->runBackground(1);  // B's task: no effect
        executor->drainMain();
        EXPECT_EQ(engine->count(), 0u);
        executor->runBackground(laterTaskFirst ? 1 : 0);
        executor->drainMain();
        // Runs the A task that was not picked. Whether it is the overtaken one or the valid one,
        // the total must come to one stream.
        executor->runAll();
        ASSERT_EQ(engine->count(), 1u) << "the first choice of A was overtaken";
        EXPECT_EQ(engine->player(0)->url, "https://resolved.test/a");
        EXPECT_EQ(engine->player(0)->playCalls, 1);
        EXPECT_EQ(player->phase(), PlaybackPhase::connecting);
    }
}

// A pause before the sound begins (a double click, a repeated hotkey) holds: no stream
// starts behind a "Paused", and choosing again starts the channel.
TEST_F(RadioAudioPlayerTest, PauseWhileResolvingStartsNothingUntilResumed) {
    auto player = makePlayer();
    auto old = playToStart(*player, a);
    old->fireStarted();
    // Recording starts once A is playing, so phasesSince(0) below holds only what the switch and
    // the pause publish.
    record(*player);
    player->play(b);
    player->pause();
    // The count stays at the one pause made by play(b). The later pause() finds no stream of the
    // new channel and must not reach back to the old one.
    EXPECT_EQ(old->pauseCalls, 1) << "paused by the switch, then let go";
    EXPECT_EQ(center->states.back(), PlaybackState::paused);
    EXPECT_EQ(phasesSince(0),
              (std::vector<PlaybackPhase>{PlaybackPhase::connecting, PlaybackPhase::paused}));

    executor->runAll();
    EXPECT_EQ(engine->count(), 1u) << "the address arrived, nothing opened";
    EXPECT_EQ(center->states.back(), PlaybackState::paused);
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::paused);

    // There is no stream to resume here, so the toggle has to open one. That goes through the
    // executor again, which is why the second stream exists only after runAll().
    player->togglePause();
    executor->runAll();
    ASSERT_EQ(engine->count(), 2u);
    EXPECT_EQ(engine->player(1)->playCalls, 1);
    EXPECT_EQ(center->states.back(), PlaybackState::playing);
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::connecting);
}

// The same, with the address still on its way when the channel is resumed: it opens when
// the address arrives; and a pause while the stream opens stops the opening.
TEST_F(RadioAudioPlayerTest, APauseBeforeTheSoundBeginsIsHeldUntilTheChannelIsChosenAgain) {
    auto player = makePlayer();
    player->play(a);
    // The two toggles cancel out before any task has run: paused, then connecting again. However
    // many lookups that leaves queued, only one stream may open.
    player->togglePause();
    player->togglePause();
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::connecting);
    executor->runAll();
    ASSERT_EQ(engine->count(), 1u);
    auto opening = engine->player(0);
    EXPECT_EQ(opening->playCalls, 1);

    player->togglePause();  // the stream opens, nothing heard yet
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::paused);
    EXPECT_EQ(center->states.back(), PlaybackState::paused);
    // A stream paused during its opening can still report its start. Were that report accepted,
    // the phase would turn to playing although the user had paused.
    opening->fireStarted();  // too late: it was let go
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::paused);
    EXPECT_EQ(center->states.back(), PlaybackState::paused);
    // Moves the executor's clock on by a minute, so that a timer still armed for the abandoned
    // opening would go off and show as a change of phase.
    executor->advance(std::chrono::seconds(60));
    executor->runAll();
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::paused) << "no failure for a let-go stream";
}

// Without a current channel there is nothing to open or to continue. The owner, the desktop and
// the engine are checked separately, because a resume could leak out through each of them.
TEST_F(RadioAudioPlayerTest, ResumeBeforeAnyStreamDoesNothing) {
    auto player = makePlayer();
    record(*player);
    player->resume();
    EXPECT_TRUE(published.empty()) << "nothing chosen, nothing changed";
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::idle);
    EXPECT_TRUE(center->states.empty()) << "the desktop is not told of a play";
    EXPECT_TRUE(center->infos.empty());
    EXPECT_EQ(engine->count(), 0u);
    EXPECT_FALSE(player->isPlaying());
}

// The stream a switch leaves behind is not the new channel's: nothing brings it back.
TEST_F(RadioAudioPlayerTest, ResumeWhileANewChannelOpensChangesNothing) {
    auto player = makePlayer();
    auto old = playToStart(*player, a);
    old->fireStarted();
    player->play(b);
    player->resume();
    // The single play call is the one from its own start. A second would mean that resume() had
    // revived the stream of the channel just left.
    EXPECT_EQ(old->playCalls, 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->snapshot().phase, PlaybackPhase::connecting);
}

TEST_F(RadioAudioPlayerTest, PauseAndResumeChangeOnlyThePlaybackState) {
    auto player = makePlayer();
    auto stream = playToStart(*player, a);
    stream->fireStarted();
    // A copy of the whole list, so the later comparison catches an added entry as well as a
    // changed one. Pausing and resuming must leave the title information alone.
    auto infos = center->infos;
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(stream->pauseCalls, 1);
    player->resume();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(center->infos, infos);
    // The first entry comes from play() itself, the other two from pause() and resume(). The start
    // of the sound adds none, since the desktop already shows "playing".
    EXPECT_EQ(center->states,
              (std::vector<PlaybackState>{PlaybackState::playing, PlaybackState::paused,
                                          PlaybackState::playing}));
    EXPECT_EQ(player->currentChannel()->id, "a");
}

// The resolver numbers its answers, so an address ending in /2 proves that the second play() asked
// again instead of reusing the first answer. That matters for addresses that hold for one use or a
// short time.
TEST_F(RadioAudioPlayerTest, PlayingTheCurrentChannelRestartsItWithANewAddressAndStream) {
    int resolutions = 0;
    auto player = Player::create("Broadcaster", [&](const TestChannel& channel) {
        return "https://resolved.test/" + channel.id + "/" + std::to_string(++resolutions);
    });
    auto first = playToStart(*player, a);
    player->play(a);
    EXPECT_EQ(first->pauseCalls, 1);
    first.reset();
    executor->runAll();
    ASSERT_EQ(engine->count(), 2u);
    EXPECT_EQ(engine->player(1)->url, "https://resolved.test/a/2");
    EXPECT_TRUE(engine->released(0));
    EXPECT_EQ(engine->player(1)->playCalls, 1);
}

// With no resolver given, the address comes from the channel's streamURL(), which builds it from
// the id: "a" becomes a.mp3 on the test host.
TEST_F(RadioAudioPlayerTest, TheChannelsOwnAddressServesWhenThereIsNoResolver) {
    auto player = Player::create("Broadcaster");
    playToStart(*player, a);
    EXPECT_EQ(engine->player(0)->url, "http://radio.test/a.mp3");
}

// The exception is raised when the lookup runs within runAll(), not in play(). By then the channel
// is already current, and it stays so although no stream opens.
TEST_F(RadioAudioPlayerTest, AResolverThatThrowsStartsNothing) {
    auto player = Player::create("Broadcaster", [](const TestChannel&) -> std::string {
        throw std::runtime_error("no address");
    });
    player->play(a);
    executor->runAll();
    EXPECT_EQ(engine->count(), 0u);
    EXPECT_EQ(player->currentChannel()->id, "a");
}

TEST_F(RadioAudioPlayerTest, OnlyTheCurrentStreamReportsItsStartAndItsSeeks) {
    auto player = makePlayer();
    int started = 0;
    // Does the work of record() and also counts the playing phases, because a player has room for
    // one onChange callback.
    player->onChange = [&](const PlaybackSnapshot& state) {
        published.push_back(state);
        started += state.phase == PlaybackPhase::playing ? 1 : 0;
    };
    auto first = playToStart(*player, a);
    first->fireStarted();
    first->fireSeeked();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(center->jumps, 1);

    auto second = playToStart(*player, b);
    // The three sizes are taken after B was chosen but before its sound begins, so the differences
    // belong to fireStarted() alone: one new state for the owner and nothing new for the desktop.
    auto changes = published.size();
    auto infos = center->infos.size();
    auto states = center->states.size();
    second->fireStarted();
    EXPECT_EQ(started, 2);
    EXPECT_EQ(published.size(), changes + 1) << "connecting became playing, once";
    EXPECT_EQ(center->infos.size(), infos);
    EXPECT_EQ(center->states.size(), states);

    // Late news from the replaced stream (kept alive here) is not about what plays.
    first->fireStarted();
    first->fireSeeked();
    EXPECT_EQ(started, 2);
    EXPECT_EQ(center->jumps, 1);
}

// The position source outlives each stream and even the player, so it must answer "none" whenever
// there is no stream, no valid time or no player left.
TEST_F(RadioAudioPlayerTest, ThePositionIsTheCurrentStreamsInMicroseconds) {
    auto player = makePlayer();
    ASSERT_TRUE(center->positionSource) << "installed when the player is made";
    EXPECT_EQ(center->position(), std::nullopt);
    player->play(a);
    EXPECT_EQ(center->position(), std::nullopt) << "no stream yet";
    executor->runAll();
    engine->player(0)->time = MediaTime{12345, 1000, MediaTime::valid, 0};
    // 12345 units at 1000 per second are 12.345 s, which makes 12345000 microseconds.
    EXPECT_EQ(center->position(), 12345000);
    engine->player(0)->time = mediaTimeInvalid();
    EXPECT_EQ(center->position(), std::nullopt);
    player.reset();
    EXPECT_EQ(center->position(), std::nullopt) << "held weakly";
}

// One call of updateNowPlaying() and the two lines of text it should lead to. The programme name
// is optional because an absent name and an empty one are separate inputs with the same result.
struct NowPlayingCase {
    const char* name;
    std::optional<std::string> programName;
    std::string title;
    std::string artist;
};

// A programme name takes the title and moves the channel's name to the artist line. Without one
// the channel is the title and the artist is the name the player was created with.
TEST_F(RadioAudioPlayerTest, UpdateNowPlayingNamesTheProgrammeOrTheChannel) {
    const std::vector<NowPlayingCase> cases = {
        {"absent", std::nullopt, "Channel U", "Broadcaster"},
        {"empty", "", "Channel U", "Broadcaster"},
        {"present", "Morning Show", "Morning Show", "Channel U"},
    };
    auto player = makePlayer();
    // The executor is never run, so no stream exists. The information depends on the chosen
    // channel alone.
    player->play(unseekable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Choosing the channel has already published a state, so the list is cleared to show that
        // the update itself adds none.
        center->states.clear();
        player->updateNowPlaying(c.programName);
        ASSERT_FALSE(center->infos.empty());
        const NowPlayingInfo& info = center->infos.back();
        EXPECT_EQ(info.title, c.title);
        EXPECT_EQ(info.artist, c.artist);
        EXPECT_TRUE(info.isLiveStream);
        EXPECT_EQ(info.itemId, "u");
        EXPECT_FALSE(info.canSeek);
        EXPECT_TRUE(center->states.empty()) << "the state stays as it was";
    }
}

// A programme name alone is not enough to publish: the item id and the seek flag come from the
// channel, and there is none yet.
TEST_F(RadioAudioPlayerTest, UpdateNowPlayingBeforeAnyChannelPublishesNothing) {
    auto player = makePlayer();
    player->updateNowPlaying("Morning Show");
    EXPECT_TRUE(center->infos.empty());
    EXPECT_TRUE(center->states.empty());
}

// --- skip ---------------------------------------------------------------------------

struct SkipCase {
    const char* name;
    MediaTime now;
    // Seconds to move by; negative goes back.
    double by;
    // Each range is a start and a duration, not a start and an end: {300 s, 100 s} reaches to 400
    // s.
    std::vector<MediaTimeRange> ranges;
    std::optional<MediaTime> seek;  // none: no seek at all
};

// The target is the current time plus the step, held within the last range with both ends allowed.
// From 100 s, 15 s forward would be 115 s and becomes 110 s, while 95 s plus 15 s lands on 110 s
// unchanged.
TEST_F(RadioAudioPlayerTest, SkipClampsIntoTheLastRangeInclusively) {
    const MediaTimeRange window{seconds(50), seconds(60)};  // 50 s to 110 s
    // In the two-range case 165 s lies inside the first range, yet the target is the start of the
    // last, 300 s. In the timescale case 100.000001 s less 15 s is 85.000001 s; the smallest scale
    // common to 1000000 and 600 is 3000000, which gives 255000003 units.
    const std::vector<SkipCase> cases = {
        {"inside", seconds(100), -15, {window}, seconds(85)},
        {"to the exact end", seconds(95), 15, {window}, seconds(110)},
        {"to the exact start", seconds(65), -15, {window}, seconds(50)},
        {"past the end", seconds(100), 15, {window}, seconds(110)},
        {"before the start", seconds(60), -15, {window}, seconds(50)},
        {"only the last range counts",
         seconds(150),
         15,
         {{seconds(0), seconds(200)}, {seconds(300), seconds(100)}},
         seconds(300)},
        // now on a microsecond timescale: the sum is on the common one, not rounded to 600.
        {"own timescale",
         MediaTime{100000001, 1000000, MediaTime::valid, 0},
         -15,
         {window},
         MediaTime{255000003, 3000000, MediaTime::valid, 0}},
        {"no ranges", seconds(100), 15, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = makePlayer();
        auto stream = playToStart(*player, a);
        stream->time = c.now;
        stream->ranges = c.ranges;
        player->skip(c.by);
        // A case without a target expects no seek, and leaving here also keeps the empty optional
        // from being read below.
        if (!c.seek) {
            EXPECT_TRUE(stream->seeks.empty());
            continue;
        }
        ASSERT_EQ(stream->seeks.size(), 1u);
        const auto& seek = stream->seeks[0];
        EXPECT_EQ(mediaTimeCompare(seek.target, *c.seek), 0);
        // mediaTimeCompare() goes by value, so equal times on different timescales would pass. The
        // timescale is compared as well to pin down how the sum was formed.
        EXPECT_EQ(seek.target.timescale, c.seek->timescale);
        EXPECT_EQ(mediaTimeCompare(seek.toleranceBefore, mediaTimeZero()), 0);
        EXPECT_EQ(mediaTimeCompare(seek.toleranceAfter, mediaTimeZero()), 0);
    }
}

// Each part takes away one condition for a skip and leaves the others met, so an empty list of
// seeks can be put down to the missing one.
TEST_F(RadioAudioPlayerTest, SkipNeedsAStreamAnItemAndASeekableCurrentChannel) {
    const MediaTimeRange window{seconds(0), seconds(600)};
    // Gives a stream a position and a range in which 15 s either way is possible, so that neither
    // of these is what stops the skip.
    auto prepared = [&](FakeMediaPlayer& stream) {
        stream.time = seconds(300);
        stream.ranges = {window};
    };

    auto player = makePlayer();
    player->play(a);
    player->skip(-15);  // before the first stream has started
    executor->runAll();
    auto stream = engine->player(0);
    prepared(*stream);

    stream->hasItem = false;
    player->skip(-15);
    EXPECT_TRUE(stream->seeks.empty()) << "no item";
    stream->hasItem = true;

    // While another channel starts, the stream left behind is never sought.
    player->play(unseekable);
    player->skip(-15);
    EXPECT_TRUE(stream->seeks.empty()) << "the new channel cannot seek";
    executor->runAll();
    auto unseekableStream = engine->player(1);
    prepared(*unseekableStream);
    // The reverse of the case above: now the current channel can seek, but its stream has not
    // opened yet. The only stream about belongs to the other channel and must stay untouched.
    player->play(a);
    player->skip(-15);
    EXPECT_TRUE(unseekableStream->seeks.empty()) << "left behind";
}

// Calls the free function on a bare stream, without a player. No ranges or no item means no seek;
// otherwise the target is the last range's start plus its duration, 200 s + 50 s = 250 s.
TEST_F(RadioAudioPlayerTest, SeekToLivePositionGoesToTheEndOfTheLastRange) {
    FakeMediaPlayer stream("x");
    seekToLivePosition(stream);
    stream.ranges = {{seconds(0), seconds(100)}, {seconds(200), seconds(50)}};
    stream.hasItem = false;
    seekToLivePosition(stream);
    EXPECT_TRUE(stream.seeks.empty());
    stream.hasItem = true;
    seekToLivePosition(stream);
    ASSERT_EQ(stream.seeks.size(), 1u);
    EXPECT_EQ(mediaTimeCompare(stream.seeks[0].target, seconds(250)), 0);
    EXPECT_EQ(mediaTimeCompare(stream.seeks[0].toleranceBefore, mediaTimeZero()), 0);
    // Zero before and infinity after let the seek land later than the target but not earlier, so
    // it cannot fall behind the live edge it was given.
    EXPECT_EQ(mediaTimeCompare(stream.seeks[0].toleranceAfter, mediaTimePositiveInfinity()), 0);
}

}  // namespace
}  // namespace kestrum::testing
