// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/shell/dispatch.h"
#include "tests/support/manual_executor.h"

namespace kestrum {
namespace {

// Sends work to a background queue and brings its result or exception back through the main queue,
// with an executor the test steps by hand. Since nothing runs until told to, the tests can look
// between the two hops: after the work has run, and before its callback has.
TEST(Dispatch, AsyncResultsAndFailuresComeBackOnMain) {
    auto executor = std::make_shared<testing::ManualExecutor>();
    ScopedService<Dispatcher> dispatcherService(executor);

    int value = 0;
    bool failed = false;
    runAsync([] { return 42; }, [&](int v) { value = v; },
             [&](std::exception_ptr) { failed = true; });
    // An int is thrown, so the failure path has to carry more than std::exception.
    runAsync([]() -> int { throw 7; }, [&](int) {}, [&](std::exception_ptr) { failed = true; });

    EXPECT_EQ(executor->pendingBackground(), 2u);
    executor->runBackground(0);
    EXPECT_EQ(value, 0) << "the result waits for the main thread";
    executor->runAll();
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(failed);
}

TEST(Dispatch, WorkComesBackThroughTheDispatcherItLeftWithAndIsReleasedThere) {
    auto executor = std::make_shared<testing::ManualExecutor>();
    Service<Dispatcher>::install(executor);
    auto held = std::make_shared<int>(41);
    std::weak_ptr<int> watch = held;
    int value = 0;
    // The move leaves the work as the only owner of the number, so `watch` expires just when the
    // work is destroyed.
    runAsync([held = std::move(held)] { return *held + 1; }, [&](int v) { value = v; },
             [](std::exception_ptr) {});
    // The local `executor` keeps the dispatcher alive and its queues can still be run.
    Service<Dispatcher>::install(nullptr);  // the service goes while the work is away

    executor->runBackground(0);
    EXPECT_FALSE(watch.expired()) << "what the work holds is not let go on the worker";
    // Delivers the result and destroys the work, both on the main side.
    executor->drainMain();
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(watch.expired());

    runOnMain([] {});  // without a dispatcher there is nowhere to go, and no crash
    runInBackground([] {});
}

}  // namespace
}  // namespace kestrum
