// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace kestrum::testing {

// Runs the call on a thread of its own and waits for its result up to the timeout. A
// call that never returns (a read blocked on a FIFO) then fails the test that asked
// instead of hanging it: its thread is left behind, holding only its own state.
template <class Call>
auto callWithin(std::chrono::milliseconds timeout, Call call)
    -> std::optional<std::invoke_result_t<Call>> {
    using Result = std::invoke_result_t<Call>;
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    auto state = std::make_shared<State>();
    std::thread([state, call = std::move(call)]() mutable {
        Result result = call();
        std::lock_guard lock(state->mutex);
        state->result.emplace(std::move(result));
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    state->done.wait_for(lock, timeout, [&] { return state->result.has_value(); });
    return state->result;
}

}  // namespace kestrum::testing
