#include "platform/linux/mpv/mpv_core_pool.h"

namespace kestrum::linux {

MpvCorePool::MpvCorePool(MpvOptionList options, bool keepSpare,
                         std::chrono::milliseconds quietPeriod,
                         bool spareOnDemand)
    : options_(std::move(options)),
      keepSpare_(keepSpare),
      quietPeriod_(quietPeriod),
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
    mpv_handle* core = nullptr;
    {
        std::lock_guard lock(mutex_);
        std::swap(core, spare_);
        lastTake_ = std::chrono::steady_clock::now();
        spareWanted_ = keepSpare_;
    }
    wake_.notify_one();  // a spare is wanted again, once things are quiet
    return core ? core : create();
}

void MpvCorePool::prepare() {
    {
        std::lock_guard lock(mutex_);
        spareWanted_ = keepSpare_;
    }
    wake_.notify_one();
}

bool MpvCorePool::hasSpare() {
    std::lock_guard lock(mutex_);
    return spare_ != nullptr;
}

void MpvCorePool::release(mpv_handle* core) {
    if (!core) return;
    {
        std::lock_guard lock(mutex_);
        doomed_.push_back(core);
    }
    wake_.notify_one();
}

mpv_handle* MpvCorePool::create() const {
    mpv_handle* core = mpv_create();
    if (!core) return nullptr;
    for (const auto& [name, value] : options_)
        mpv_set_option_string(core, name.c_str(), value.c_str());
    if (mpv_initialize(core) < 0) {
        mpv_terminate_destroy(core);
        return nullptr;
    }
    return core;
}

void MpvCorePool::run() {
    std::unique_lock lock(mutex_);
    bool canCreate = keepSpare_;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !doomed_.empty() || (canCreate && spareWanted_ && !spare_); });
        if (auto quietFrom = lastTake_ + quietPeriod_;
            !stopping_ && std::chrono::steady_clock::now() < quietFrom) {
            wake_.wait_until(lock, quietFrom, [&] { return stopping_; });
            continue;  // another take may have moved the quiet period on
        }
        // Released cores first: each one still holds a stream's buffers.
        if (!doomed_.empty()) {
            mpv_handle* core = doomed_.front();
            doomed_.pop_front();
            lock.unlock();
            mpv_terminate_destroy(core);
            lock.lock();
            continue;
        }
        if (stopping_) break;
        lock.unlock();
        mpv_handle* core = create();
        lock.lock();
        if (core) {
            spare_ = core;
        } else {
            canCreate = false;  // mpv cannot start here; take() will report it
        }
    }
    mpv_handle* spare = std::exchange(spare_, nullptr);
    lock.unlock();
    if (spare) mpv_terminate_destroy(spare);
}

}  // namespace kestrum::linux
