// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mpv/client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrum::linux {

// mpv options as name/value pairs, applied in order before a core is initialised.
using MpvOptionList = std::vector<std::pair<std::string, std::string>>;

// Makes configured mpv cores ahead of need and takes back released ones, all on its own
// thread: loading the media library costs well over 100 ms, a fresh core milliseconds,
// and destroying one blocks for tens of milliseconds; none of it may sit on the main
// loop or on a channel switch.
//
// The cores alive are bounded whatever the switching rate: the one playing, one spare,
// and the few released ones the pool's thread has not yet dealt with. A released core
// is silenced and disconnected at once; once idle it becomes the next spare (with a
// fresh client handle, so no event of its old stream reaches the new owner), or it is
// destroyed when a spare is already there. take() waits for the spare being made
// instead of making a second one, so fast switching cannot pile up cores.
class MpvCorePool {
  public:
    // keepSpare: always hold one initialised, idle core for the next stream.
    // spareOnDemand: no spare is made before prepare() or the first take(), so a process
    // that never plays does not even load the media library.
    // keepWarm: the heap block a stream's opening needs, faulted in by a take or a warming,
    // stays this long for the next opening unless a release hands the heap back sooner
    // (a second after switching calms down, with the old streams' buffers).
    MpvCorePool(MpvOptionList options, bool keepSpare, bool spareOnDemand = false,
                std::chrono::milliseconds keepWarm = std::chrono::seconds(30));
    // Destroys every core still held or waiting to be dealt with.
    ~MpvCorePool();

    MpvCorePool(const MpvCorePool&) = delete;
    MpvCorePool& operator=(const MpvCorePool&) = delete;

    // An initialised idle core: the spare, or the one being made for it (waited for).
    // Null when mpv cannot be initialised.
    mpv_handle* take();
    // The spare if it is there now, else null at once.
    mpv_handle* tryTake();
    // Asks for a core without waiting: `deliver` gets it on the pool's thread as soon as
    // one is ready (null when mpv cannot start here), unless `cancelled` is set by then,
    // when the order is dropped and the core stays for another. Orders are served in turn.
    void takeLater(std::shared_ptr<std::atomic<bool>> cancelled,
                   std::function<void(mpv_handle*)> deliver);
    // mpv has been found unable to start here.
    bool broken();
    // Stops the core's stream at once (network and audio output) and hands the core to
    // the pool's thread. The caller must not touch it again.
    void release(mpv_handle* core);
    enum class Readiness {
        Core,          // streams will be wanted later: the spare core
        StreamLikely,  // one will probably be chosen in a moment: also the heap block
                       // its opening needs, faulted in ahead of it
    };
    // Makes what a coming stream needs now, off the caller's thread.
    void prepare(Readiness readiness = Readiness::Core);
    bool hasSpare();
    // Cores in existence: handed out, spare, and released ones not yet dealt with.
    std::size_t coresAlive();

  private:
    mpv_handle* create() const;
    mpv_handle* recycle(mpv_handle* core) const;
    void destroy(mpv_handle* core);
    // The spare, handed out; the mutex is held.
    mpv_handle* handOut();
    void run();

    const MpvOptionList options_;
    const bool keepSpare_;
    const std::chrono::milliseconds keepWarm_;
    std::mutex mutex_;
    std::condition_variable wake_;   // the pool's thread has work
    std::condition_variable ready_;  // a spare is there, or none can be made
    std::deque<mpv_handle*> released_;
    mpv_handle* spare_ = nullptr;
    std::size_t alive_ = 0;
    int takers_ = 0;
    struct CoreOrder {
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void(mpv_handle*)> deliver;
    };
    std::deque<CoreOrder> orders_;
    bool spareWanted_;
    std::chrono::steady_clock::time_point lastTake_;
    bool warmHeapWanted_ = false;
    bool heapWarm_ = false;  // a stream's opening block is in the heap, not yet trimmed
    // When the heap goes back to the system: soon after a release, a while after a lone
    // take or warming, so an opening block is there for the next stream and a settled
    // player is lean.
    std::chrono::steady_clock::time_point trimDue_ = std::chrono::steady_clock::time_point::max();
    bool broken_ = false;  // mpv cannot start here
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrum::linux
