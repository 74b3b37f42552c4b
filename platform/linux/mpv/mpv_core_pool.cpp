// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_core_pool.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/linux/log/glib_log.h"
#include "platform/linux/mpv/mpv_heap.h"

namespace kestrum::linux {
namespace {

using namespace std::chrono_literals;

// Marks the pool's own command on a released core, to recognise its reply.
constexpr std::uint64_t kFenceReply = 0x6b65737472756d;
// How long a released core may take to wind its stream down before it is destroyed
// instead of reused. Stopping interrupts network waits, so this is only reached by a
// core that is stuck.
constexpr auto kWindDownLimit = 1s;
// After a take, a fresh spare waits this long for the released core it can be made from
// (the switch releases the old stream right after taking the new core), so a switch
// costs neither a core's creation nor a destruction beside the starting stream.
constexpr auto kRecycleGrace = 300ms;
// Memory goes back to the system once cores have been released and this long has
// passed without another (the old stream's last buffers are freed by then).
constexpr auto kTrimDelay = 1s;
constexpr auto kNoTrim = std::chrono::steady_clock::time_point::max();

}  // namespace

MpvCorePool::MpvCorePool(MpvOptionList options, bool keepSpare, bool spareOnDemand,
                         std::chrono::milliseconds keepWarm)
    : options_(std::move(options)),
      keepSpare_(keepSpare),
      keepWarm_(keepWarm),
      spareWanted_(keepSpare && !spareOnDemand),
      thread_([this] { run(); }) {}

MpvCorePool::~MpvCorePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

mpv_handle* MpvCorePool::take() {
    std::unique_lock lock(mutex_);
    ++takers_;
    wake_.notify_one();
    ready_.wait(lock, [&] { return spare_ || broken_ || stopping_; });
    --takers_;
    return handOut();
}

mpv_handle* MpvCorePool::tryTake() {
    std::lock_guard lock(mutex_);
    return spare_ ? handOut() : nullptr;
}

void MpvCorePool::takeLater(std::shared_ptr<std::atomic<bool>> cancelled,
                            std::function<void(mpv_handle*)> deliver) {
    {
        std::lock_guard lock(mutex_);
        orders_.push_back(CoreOrder{std::move(cancelled), std::move(deliver)});
    }
    wake_.notify_one();
}

bool MpvCorePool::broken() {
    std::lock_guard lock(mutex_);
    return broken_;
}

mpv_handle* MpvCorePool::handOut() {
    mpv_handle* core = std::exchange(spare_, nullptr);
    spareWanted_ = keepSpare_;
    lastTake_ = std::chrono::steady_clock::now();
    // The stream's own opening faults its block in, and the heap keeps it once freed for
    // a switch soon after; a switch's release, or else the quiet period, gives it back.
    heapWarm_ = true;
    if (trimDue_ == kNoTrim) trimDue_ = lastTake_ + keepWarm_;
    wake_.notify_one();
    return core;
}

void MpvCorePool::prepare(Readiness readiness) {
    {
        std::lock_guard lock(mutex_);
        spareWanted_ = keepSpare_;
        if (readiness == Readiness::StreamLikely) warmHeapWanted_ = true;
    }
    wake_.notify_one();
}

bool MpvCorePool::hasSpare() {
    std::lock_guard lock(mutex_);
    return spare_ != nullptr;
}

std::size_t MpvCorePool::coresAlive() {
    std::lock_guard lock(mutex_);
    return alive_;
}

void MpvCorePool::release(mpv_handle* core) {
    if (!core) return;
    // Asynchronous, so the caller does not wait: the core's own thread closes the
    // connection and the audio output right away, whatever the pool is busy with.
    const char* stop[] = {"stop", nullptr};
    mpv_command_async(core, 0, stop);
    {
        std::lock_guard lock(mutex_);
        released_.push_back(core);
        trimDue_ = std::chrono::steady_clock::now() + kTrimDelay;
    }
    wake_.notify_one();
}

mpv_handle* MpvCorePool::create() const {
    mpv_handle* core = mpv_create();
    if (!core) return nullptr;
    for (const auto& [name, value] : options_) {
        // A refused option leaves mpv's default in place; the core still plays.
        if (int error = mpv_set_option_string(core, name.c_str(), value.c_str()); error < 0)
            logWarning("kestrum-mpv", "mpv refused the option " + name + "=" + value + " (error " +
                                          std::to_string(error) + ")");
    }
    if (mpv_initialize(core) < 0) {
        mpv_terminate_destroy(core);
        return nullptr;
    }
    return core;
}

// The released core as an idle one for the next stream, under a new client handle
// (the old handle's events and settings die with it); null when it does not wind down
// in time, and then the old handle is still the caller's.
mpv_handle* MpvCorePool::recycle(mpv_handle* core) const {
    auto deadline = std::chrono::steady_clock::now() + kWindDownLimit;
    auto remaining = [&] {
        return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    };
    // Commands run in the order they were sent, so once this one's reply is in, every
    // command of the stream's former owner has run, the stop included.
    const char* stop[] = {"stop", nullptr};
    if (mpv_command_async(core, kFenceReply, stop) < 0) return nullptr;
    for (;;) {
        if (remaining() <= 0) return nullptr;
        mpv_event* event = mpv_wait_event(core, remaining());
        if (event->event_id == MPV_EVENT_SHUTDOWN) return nullptr;
        if (event->event_id == MPV_EVENT_COMMAND_REPLY && event->reply_userdata == kFenceReply)
            break;
    }
    // A stream that had begun is over once its path is gone: mpv drops the path right
    // after announcing the stream's end, so that announcement cannot reach the client
    // handle made below. ("idle-active" turns true as soon as the stop is asked for.)
    for (;;) {
        char* path = mpv_get_property_string(core, "path");
        if (!path) break;
        mpv_free(path);
        if (remaining() <= 0) return nullptr;
        if (mpv_wait_event(core, std::min(remaining(), 0.05))->event_id == MPV_EVENT_SHUTDOWN)
            return nullptr;
    }
    mpv_handle* renewed = mpv_create_client(core, nullptr);
    if (!renewed) return nullptr;
    mpv_destroy(core);
    // The former owner paused it on leaving.
    int playing = 0;
    mpv_set_property(renewed, "pause", MPV_FORMAT_FLAG, &playing);
    return renewed;
}

void MpvCorePool::destroy(mpv_handle* core) {
    mpv_terminate_destroy(core);
    std::lock_guard lock(mutex_);
    --alive_;
}

void MpvCorePool::run() {
    std::unique_lock lock(mutex_);
    auto taking = [&] { return takers_ > 0 || !orders_.empty(); };
    auto spareNeeded = [&] { return !broken_ && !spare_ && (taking() || spareWanted_); };
    auto orderServable = [&] { return !orders_.empty() && (spare_ || broken_); };
    for (;;) {
        auto workWaiting = [&] {
            return stopping_ || !released_.empty() || spareNeeded() || warmHeapWanted_ ||
                   orderServable();
        };
        if (trimDue_ != kNoTrim && !wake_.wait_until(lock, trimDue_, workWaiting)) {
            if (std::chrono::steady_clock::now() < trimDue_) continue;  // postponed meanwhile
            // Switching has calmed down: hand the freed stream buffers and opening blocks
            // back to the system, which the allocator would otherwise keep.
            trimDue_ = kNoTrim;
            heapWarm_ = false;
            lock.unlock();
            malloc_trim(0);
            reserveHugePagesAtHeapTop();
            lock.lock();
            continue;
        }
        wake_.wait(lock, workWaiting);
        if (stopping_) break;
        if (orderServable()) {
            CoreOrder order = std::move(orders_.front());
            orders_.pop_front();
            if (order.cancelled->load()) continue;  // its player is gone: the spare stays
            mpv_handle* core = broken_ ? nullptr : handOut();
            lock.unlock();
            order.deliver(core);
            lock.lock();
            continue;
        }
        if (!released_.empty()) {
            mpv_handle* core = released_.front();
            released_.pop_front();
            bool reuse = spareNeeded();
            lock.unlock();
            mpv_handle* renewed = reuse ? recycle(core) : nullptr;
            if (!renewed) destroy(core);
            lock.lock();
            if (renewed && !spare_) {
                spare_ = renewed;
                ready_.notify_all();
            } else if (renewed) {
                lock.unlock();
                destroy(renewed);
                lock.lock();
            }
            continue;
        }
        if (!spareNeeded()) {  // warming is all that is asked
            warmHeapWanted_ = false;
            bool warm = std::exchange(heapWarm_, true);
            if (trimDue_ == kNoTrim) trimDue_ = std::chrono::steady_clock::now() + keepWarm_;
            if (warm) continue;
            lock.unlock();
            warmHeapForStreamOpening();
            lock.lock();
            continue;
        }
        if (!taking()) {
            auto from = lastTake_ + kRecycleGrace;
            if (std::chrono::steady_clock::now() < from) {
                wake_.wait_until(lock, from,
                                 [&] { return stopping_ || !released_.empty() || taking(); });
                continue;
            }
        }
        const bool first = alive_ == 0;
        lock.unlock();
        mpv_handle* core = create();
        // Above what loading the media library and the first core took from the heap.
        if (core && first) reserveHugePagesAtHeapTop();
        lock.lock();
        if (core) {
            ++alive_;
            spare_ = core;
        } else {
            broken_ = true;  // mpv cannot start here; take() reports it
        }
        ready_.notify_all();
    }
    orders_.clear();
    std::deque<mpv_handle*> left = std::move(released_);
    if (spare_) left.push_back(std::exchange(spare_, nullptr));
    lock.unlock();
    for (mpv_handle* core : left) destroy(core);
}

}  // namespace kestrum::linux
