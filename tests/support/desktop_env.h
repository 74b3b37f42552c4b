// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrum::testing {

// A child process that is killed (SIGTERM, then SIGKILL) when the object goes away.
class ChildProcess {
  public:
    ChildProcess() = default;
    // Starts argv[0] from PATH with the given extra environment ("NAME=value").
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    // Takes charge of an already started child.
    static ChildProcess adopt(pid_t pid) {
        ChildProcess child;
        child.pid_ = pid;
        return child;
    }
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running();
    // Sends SIGTERM and waits; returns the exit status as waitpid reports it, or -1.
    int terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    // Waits for the process to end by itself; -1 on timeout.
    int wait(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A private D-Bus session bus for the test process; sets DBUS_SESSION_BUS_ADDRESS
// while it lives, so the developer's own desktop is never touched.
//
// Services the bus starts on demand get a runtime folder of their own (XDG_RUNTIME_DIR).
// One of them, xdg-document-portal (started by the desktop portal), mounts a FUSE file
// system there (in ~/.cache/doc without that folder, beside the user's own). When the bus
// ends, that portal is stopped first and its mount is gone, never left dead behind
// ("Transport endpoint is not connected").
class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    const std::string& address() const { return address_; }
    const std::string& runtimeDir() const { return runtimeDir_; }
    // Where the document portal of this bus mounts its file system.
    std::string documentPortalMount() const { return runtimeDir_ + "/doc"; }

  private:
    void stopDocumentPortal();

    std::string runtimeDir_;
    ChildProcess daemon_;
    std::string address_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A second private bus that stands for the system bus: the test hands its address to the
// programs it starts (DBUS_SYSTEM_BUS_ADDRESS); its own environment is left alone.
class PrivateSystemBus {
  public:
    PrivateSystemBus();
    const std::string& address() const { return address_; }

  private:
    ChildProcess daemon_;
    std::string address_;
};

// Whether a file system is mounted at `path` (as /proc/self/mountinfo lists it).
bool isMountPoint(const std::string& path);

// A private X server (Xvfb); sets DISPLAY while it lives.
class XvfbDisplay {
  public:
    XvfbDisplay();
    ~XvfbDisplay();
    const std::string& display() const { return display_; }

  private:
    ChildProcess server_;
    std::string display_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Iterates the default GLib main context until the predicate holds or the time is up.
bool spinUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Iterates the default GLib main context for a while.
void spinFor(std::chrono::milliseconds duration);

// Runs a command and returns its standard output; exitStatus gets its exit code. The
// default GLib main context keeps running meanwhile, so the command may talk to
// services of the test process itself.
std::string runCommand(const std::vector<std::string>& argv, int* exitStatus = nullptr,
                       const std::vector<std::string>& env = {});

// A fresh empty directory under the system's temporary folder, removed at destruction.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace kestrum::testing
