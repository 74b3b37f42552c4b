// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/mpv/mpv_engine.h"
#include "tests/support/desktop_env.h"

namespace kestrum::testing {

// Holds every mpv core's set-up until opened: each core reads its configuration from a
// named pipe, whose reader waits for a writer. Opening puts an empty file in the pipe's
// place (for the cores made later) and ends the read of the one waiting. Opens by itself
// after a while, so a main loop that waits for the core is not stuck for good.
class CoreSetUpGate {
  public:
    CoreSetUpGate() : folder_(directory_.path()) {
        mkfifo((folder_ + "/mpv.conf").c_str(), 0600);
        safety_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return opened_.load(); }))
                openLocked();
        });
    }
    ~CoreSetUpGate() {
        open();
        safety_.join();
    }
    void open() {
        std::lock_guard lock(mutex_);
        openLocked();
    }
    bool opened() const { return opened_; }
    // mpv options that make a core's set-up read through the gate.
    void addTo(linux::MpvEngineOptions& options) const {
        options.extraOptions.push_back({"config-dir", folder_});
        options.extraOptions.push_back({"config", "yes"});
    }

  private:
    void openLocked() {
        if (opened_) return;
        const std::string pipe = folder_ + "/mpv.conf";
        // A reader waiting in open() is let through by a writer; none waiting: ENXIO.
        int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const std::string plain = folder_ + "/plain.conf";
        std::ofstream(plain).close();
        std::rename(plain.c_str(), pipe.c_str());
        if (writer >= 0) ::close(writer);
        opened_ = true;
        changed_.notify_all();
    }

    TemporaryDirectory directory_;
    std::string folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> opened_{false};
    std::thread safety_;
};

}  // namespace kestrum::testing
