// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/mpv/mpv_core_pool.h"
#include "platform/linux/mpv/mpv_heap.h"
#include "tests/support/process_usage.h"

namespace kestrum::linux {
namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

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

// A channel is probably chosen soon after the menu opens: the heap block a stream's
// opening needs is faulted in then, not on the way to the first sound. Once choosing has
// calmed down it goes back to the system, so a player left playing stays lean.
TEST(MpvCorePool, OpeningBlockIsWarmedAheadAndGivenBackOnceChoosingCalmsDown) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
#endif
    keepStreamOpeningBlocksInHeap();
    MpvCorePool pool({{"ao", "null"}, {"vo", "null"}}, true, true, 1s);
    pool.prepare();
    ASSERT_TRUE(waitForSpare(pool, true, 20s));
    // The baseline: the new core settled, and the heap as lean as a trim makes it.
    std::this_thread::sleep_for(500ms);
    malloc_trim(0);
    const long before = testing::processStatus("RssAnon");

    pool.prepare(MpvCorePool::Readiness::StreamLikely);
    long peak = before;
    EXPECT_TRUE(waitFor(
        [&] {
            peak = std::max(peak, testing::processStatus("RssAnon"));
            return peak >= before + 8 * 1024;
        },
        10s))
        << "RssAnon " << before << " KiB before, at most " << peak << " KiB after";
    long now = peak;
    EXPECT_TRUE(waitFor(
        [&] {
            now = testing::processStatus("RssAnon");
            return now <= before + 2 * 1024;
        },
        20s))
        << "RssAnon " << before << " KiB before, still " << now << " KiB";
}

// Orders are served in turn on the pool's thread; one whose asker has gone by then is
// dropped and leaves its core for the next, so no core is made for nobody.
TEST(MpvCorePool, OrdersAreServedInTurnAndACancelledOneTakesNothing) {
    MpvCorePool pool({{"ao", "null"}, {"vo", "null"}}, true, true);
    std::mutex mutex;
    std::vector<std::pair<int, mpv_handle*>> delivered;
    auto order = [&](int number) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        pool.takeLater(cancelled, [&, number](mpv_handle* core) {
            std::lock_guard lock(mutex);
            delivered.emplace_back(number, core);
        });
        return cancelled;
    };
    order(1)->store(true);
    order(2);
    auto deliveries = [&] {
        std::lock_guard lock(mutex);
        return delivered.size();
    };
    ASSERT_TRUE(waitFor([&] { return deliveries() == 1; }, 20s));
    order(3);
    ASSERT_TRUE(waitFor([&] { return deliveries() == 2; }, 20s));
    std::lock_guard lock(mutex);
    ASSERT_EQ(delivered.size(), 2u) << "the cancelled order was served";
    EXPECT_EQ(delivered[0].first, 2);
    EXPECT_EQ(delivered[1].first, 3);
    EXPECT_NE(delivered[0].second, nullptr);
    EXPECT_NE(delivered[1].second, nullptr);
    EXPECT_NE(delivered[0].second, delivered[1].second);
    for (auto& [number, core] : delivered) pool.release(core);
    // Two handed out, one spare at most, and the released ones being dealt with.
    EXPECT_TRUE(waitFor([&] { return pool.coresAlive() <= 2; }, 20s));
}

TEST(MpvCorePool, EagerPoolKeepsASpareFromTheStart) {
    MpvCorePool pool({{"ao", "null"}, {"vo", "null"}}, true, false);
    EXPECT_TRUE(waitForSpare(pool, true, 20s));
}

}  // namespace
}  // namespace kestrum::linux
