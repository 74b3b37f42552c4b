#pragma once

#include <mpv/client.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrum::linux {

// mpv options as name/value pairs, applied in order before a core is initialised.
using MpvOptionList = std::vector<std::pair<std::string, std::string>>;

// Makes configured mpv cores ahead of need and destroys released ones, both on its own
// thread: a fresh core costs milliseconds to set up and destroying one blocks for tens
// of milliseconds, and neither may sit on the main loop or on a channel switch.
class MpvCorePool {
  public:
    // keepSpare: always hold one initialised, idle core for the next stream.
    // quietPeriod: after a core has been taken, creating and destroying wait this long,
    // so they do not compete for the processor with the stream that is starting.
    // spareOnDemand: no spare is made before prepare() or the first take(), so a process
    // that never plays does not even load the media library.
    MpvCorePool(MpvOptionList options, bool keepSpare,
                std::chrono::milliseconds quietPeriod = std::chrono::milliseconds(500),
                bool spareOnDemand = false);
    // Destroys every core still held or waiting to be destroyed.
    ~MpvCorePool();

    MpvCorePool(const MpvCorePool&) = delete;
    MpvCorePool& operator=(const MpvCorePool&) = delete;

    // An initialised idle core, now: the spare when one is ready (a new spare is then
    // prepared), else one made on the spot. Null when mpv cannot be initialised.
    mpv_handle* take();
    // Destroys the core off the caller's thread. The caller must not touch it again.
    void release(mpv_handle* core);
    // A stream will probably be wanted soon: make the spare now, off the caller's thread.
    void prepare();
    bool hasSpare();

  private:
    mpv_handle* create() const;
    void run();

    const MpvOptionList options_;
    const bool keepSpare_;
    const std::chrono::milliseconds quietPeriod_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<mpv_handle*> doomed_;
    mpv_handle* spare_ = nullptr;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point lastTake_;
    bool spareWanted_;
    std::thread thread_;
};

}  // namespace kestrum::linux
