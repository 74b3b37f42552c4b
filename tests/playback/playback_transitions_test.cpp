// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of the whole phase table, over every phase, event and set of facts: what a
// listener relies on whatever the sequence.
#include <gtest/gtest.h>

#include <vector>

#include "core/playback/now_playing_presenter.h"
#include "core/playback/playback_transitions.h"

namespace kestrum::testing {
namespace {

using P = PlaybackPhase;
using E = PlaybackEvent;

// The phases and events are listed by hand. One that is added to the enums but not here would be
// left out of the tests below that loop over these lists, without any of them failing.
const std::vector<P> kPhases = {P::idle,   P::connecting,   P::playing,
                                P::paused, P::reconnecting, P::failed};
const std::vector<E> kEvents = {E::choose,       E::toggle,         E::pause,
                                E::resume,       E::addressArrived, E::audioBegan,
                                E::streamFailed, E::retryDue,       E::networkBack};

// Gives all 16 combinations of four yes-or-no facts. The values are filled in by position, so
// their order has to match the fields of PlaybackFacts.
std::vector<PlaybackFacts> everyFacts() {
    std::vector<PlaybackFacts> all;
    for (bool held : {false, true})
        for (bool seek : {false, true})
            for (bool permanent : {false, true})
                for (bool retries : {false, true}) all.push_back({held, seek, permanent, retries});
    return all;
}

// Calls back for every phase, event and facts with the row that applies (if any).
template <typename Check>
void forEveryCase(Check check) {
    // Six phases, nine events and 16 sets of facts make 864 calls. A failed ASSERT inside a check
    // leaves only that call, so the remaining cases still run.
    for (P phase : kPhases)
        for (E event : kEvents)
            for (const PlaybackFacts& facts : everyFacts()) {
                SCOPED_TRACE(::testing::Message()
                             << "phase " << static_cast<int>(phase) << ", event "
                             << static_cast<int>(event) << ", held " << facts.holdsHeardStream
                             << ", seek " << facts.canSeek << ", permanent "
                             << facts.failureIsPermanent);
                // The row tests false when the table has no transition for the case, so a check
                // has to look before it reads the row.
                check(phase, event, facts, findTransition(phase, event, facts));
            }
}

TEST(PlaybackTransitionsTest, TheListenersToggleAlwaysFlipsTheCheckMarkOnceAChannelIsChosen) {
    forEveryCase([](P phase, E event, const PlaybackFacts&, auto row) {
        if (event != E::toggle) return;
        if (phase == P::idle) {
            EXPECT_FALSE(row) << "nothing to toggle";
            return;
        }
        ASSERT_TRUE(row);
        EXPECT_NE(isChosenToPlay(row->to), isChosenToPlay(phase));
    });
}

TEST(PlaybackTransitionsTest, NoStreamOrNetworkEventBringsSoundBackBehindAPauseOrAFailure) {
    forEveryCase([](P phase, E event, const PlaybackFacts&, auto row) {
        // Pause is not in this list, so it is held to the same rule as stream and network events:
        // from paused, failed or idle it may not lead to a phase that counts as chosen to play.
        bool listener = event == E::choose || event == E::toggle || event == E::resume;
        if (listener || !row) return;
        if (phase == P::paused || phase == P::failed || phase == P::idle) {
            EXPECT_FALSE(isChosenToPlay(row->to));
        }
    });
}

TEST(PlaybackTransitionsTest, ChoosingStartsAfreshFromEveryPhaseAndPauseNeverPlays) {
    forEveryCase([](P phase, E event, const PlaybackFacts&, auto row) {
        if (event == E::choose) {
            ASSERT_TRUE(row);
            EXPECT_EQ(row->to, P::connecting);
            EXPECT_EQ(row->effect, PlaybackEffect::startAfresh);
        }
        // Having no row for a pause is accepted; where there is one, it has to lead to paused.
        if (event == E::pause && row) {
            EXPECT_EQ(row->to, P::paused) << "from " << static_cast<int>(phase);
        }
    });
}

TEST(PlaybackTransitionsTest, EveryRowIsReachable) {
    auto rows = playbackTransitions();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        bool reached = false;
        for (const PlaybackFacts& facts : everyFacts()) {
            // Looks the row up by its own phase and event under each set of facts. It counts as
            // reached once a lookup returns the same guard, target and effect; if an earlier row
            // answers every time, it never is.
            auto row = findTransition(rows[i].from, rows[i].event, facts);
            if (row && row->guard == rows[i].guard && row->to == rows[i].to &&
                row->effect == rows[i].effect)
                reached = true;
        }
        EXPECT_TRUE(reached) << "a row above covers every case of this one";
    }
}

TEST(PlaybackTransitionsTest, TheMediaControlsSayPlayingExactlyWhenTheChannelIsChecked) {
    for (P phase : kPhases) {
        SCOPED_TRACE(static_cast<int>(phase));
        EXPECT_EQ(playbackStateFor(phase) == PlaybackState::playing, isChosenToPlay(phase));
    }
    // The loop only separates playing from not playing, so these two lines tell a pause from a
    // failure.
    EXPECT_EQ(playbackStateFor(P::paused), PlaybackState::paused);
    EXPECT_EQ(playbackStateFor(P::failed), PlaybackState::stopped);
}

}  // namespace
}  // namespace kestrum::testing
