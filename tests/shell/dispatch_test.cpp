#include <gtest/gtest.h>

#include <stdexcept>

#include "core/shell/dispatch.h"
#include "tests/support/manual_executor.h"

namespace kestrum {
namespace {

TEST(Dispatch, AsyncResultsAndFailuresComeBackOnMain) {
    auto executor = std::make_shared<testing::ManualExecutor>();
    Service<Dispatcher>::install(executor);

    int value = 0;
    bool failed = false;
    runAsync([] { return 42; }, [&](int v) { value = v; }, [&](std::exception_ptr) { failed = true; });
    runAsync([]() -> int { throw 7; }, [&](int) {}, [&](std::exception_ptr) { failed = true; });

    EXPECT_EQ(executor->pendingBackground(), 2u);
    executor->runBackground(0);
    EXPECT_EQ(value, 0) << "the result waits for the main thread";
    executor->runAll();
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(failed);
    Service<Dispatcher>::install(nullptr);
}

}  // namespace
}  // namespace kestrum
