// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/mpv/mpv_core_pool.h"

namespace kestrum::linux {
namespace {

using namespace std::chrono_literals;

bool waitForSpare(MpvCorePool& pool, bool wanted, std::chrono::milliseconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (pool.hasSpare() != wanted) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// An application idle in the tray must not load the media library; a hint or the
// first stream gets a core ready, and from then on a spare is always kept.
TEST(MpvCorePool, OnDemandPoolMakesItsSpareOnlyWhenAsked) {
    MpvCorePool pool({{"ao", "null"}, {"vo", "null"}}, true, true);
    // An eager pool made beside it has its spare ready: the on-demand one has had as long
    // to make one unasked.
    {
        MpvCorePool eager({{"ao", "null"}, {"vo", "null"}}, true, false);
        ASSERT_TRUE(waitForSpare(eager, true, 20s));
    }
    EXPECT_FALSE(pool.hasSpare());
    pool.prepare();
    ASSERT_TRUE(waitForSpare(pool, true, 20s));
    mpv_handle* core = pool.take();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(waitForSpare(pool, true, 20s)) << "the next spare follows the first take";
    pool.release(core);
}

// A take while the spare is still being made waits for it instead of making a second
// core, and a released core does not linger beside the spare: the cores in existence
// stay bounded however fast streams are taken and released.
TEST(MpvCorePool, TakeWaitsForTheCoreBeingMadeAndReleasedCoresDoNotPileUp) {
    MpvCorePool pool({{"ao", "null"}, {"vo", "null"}}, true, true);
    pool.prepare();
    mpv_handle* core = pool.take();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(pool.coresAlive(), 1u);
    for (int i = 0; i < 20; ++i) {
        mpv_handle* next = pool.take();
        ASSERT_NE(next, nullptr);
        pool.release(core);
        core = next;
        EXPECT_LE(pool.coresAlive(), 3u) << "the one taken, the spare, one being wound down";
    }
    pool.release(core);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(pool.hasSpare() && pool.coresAlive() == 1) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(pool.hasSpare());
    EXPECT_EQ(pool.coresAlive(), 1u);
}

TEST(MpvCorePool, EagerPoolKeepsASpareFromTheStart) {
    MpvCorePool pool({{"ao", "null"}, {"vo", "null"}}, true, false);
    EXPECT_TRUE(waitForSpare(pool, true, 20s));
}

}  // namespace
}  // namespace kestrum::linux
