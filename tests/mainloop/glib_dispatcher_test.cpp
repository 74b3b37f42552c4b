// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mainloop/glib_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace kestrum::linux {
namespace {

using namespace std::chrono_literals;

// Fulfils its promise when destroyed: a task holding one tells when it is gone.
struct GoneSignal {
    std::promise<void> gone;
    ~GoneSignal() { gone.set_value(); }
};

// Whether the dispatcher takes no more tasks: one given now is dropped before the call
// returns.
bool refusesTasks(GLibDispatcher& dispatcher) {
    auto probe = std::make_shared<GoneSignal>();
    auto dropped = probe->gone.get_future();
    dispatcher.runInBackground([probe = std::move(probe)] {});
    return dropped.wait_for(0s) == std::future_status::ready;
}

TEST(GLibDispatcher, ShuttingDownWaitsForARunningTaskAndStartsNoOther) {
    auto dispatcher = std::make_unique<GLibDispatcher>();
    std::promise<void> started;
    std::atomic<bool> finished{false};
    dispatcher->runInBackground([&] {
        started.set_value();
        std::this_thread::sleep_for(300ms);
        finished = true;
    });
    started.get_future().wait();

    // Queued behind four busy threads, so it is still waiting at the shutdown.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 3; ++i) dispatcher->runInBackground([released] { released.wait(); });
    std::atomic<bool> queuedRan{false};
    auto queuedGone = std::make_shared<GoneSignal>();
    auto queuedDropped = queuedGone->gone.get_future();
    dispatcher->runInBackground([&queuedRan, gone = std::move(queuedGone)] { queuedRan = true; });

    std::thread releaser([&] {
        while (!refusesTasks(*dispatcher)) std::this_thread::sleep_for(10ms);
        release.set_value();
    });
    EXPECT_TRUE(dispatcher->shutDown());
    EXPECT_TRUE(finished) << "the running task was not waited for";
    releaser.join();

    queuedDropped.wait();
    EXPECT_FALSE(queuedRan) << "a waiting task started after the shutdown";
    std::atomic<bool> lateRan{false};
    auto lateGone = std::make_shared<GoneSignal>();
    auto lateDropped = lateGone->gone.get_future();
    dispatcher->runInBackground([&lateRan, gone = std::move(lateGone)] { lateRan = true; });
    EXPECT_EQ(lateDropped.wait_for(0s), std::future_status::ready) << "a later task was kept";
    EXPECT_FALSE(lateRan);
}

// A task stuck (in a network call, say) holds the shutdown no longer than its bound; it
// may still finish afterwards, even once the dispatcher is gone.
TEST(GLibDispatcher, AStuckTaskIsLeftBehindAtTheBound) {
    auto dispatcher = std::make_unique<GLibDispatcher>();
    std::promise<void> started;
    std::promise<void> unstick;
    std::promise<void> done;
    dispatcher->runInBackground([&, stuck = unstick.get_future().share()] {
        started.set_value();
        stuck.wait();
        done.set_value();
    });
    started.get_future().wait();
    EXPECT_FALSE(dispatcher->shutDown(50ms));
    dispatcher.reset();
    unstick.set_value();
    done.get_future().wait();
}

}  // namespace
}  // namespace kestrum::linux
