// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/desktop_env.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrum::testing {
namespace {

// Gives a test surroundings of its own: child processes, private D-Bus buses, an X server,
// temporary folders, and waits that keep the GLib main context turning. Children start through
// spawn; a server reports its address or display number over a pipe, which readLine reads before
// the constructor goes on. A ChildProcess then owns the pid and ends the server with its owner.
// The session bus and the display replace an environment variable and later put the old value
// back, so overlapping objects of one kind must end in reverse order.
std::vector<char*> toArgv(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Spawns a child whose stdout goes to outFd (or /dev/null when -1).
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int outFd,
            int keepFd = -1) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child leads a process group of its own, which lets terminate reach the processes it
        // starts in turn.
        setpgid(0, 0);
        // putenv keeps the pointer it is given, so each entry needs a copy that lasts until exec.
        for (const auto& entry : env) putenv(strdup(entry.c_str()));
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(outFd >= 0 ? outFd : devnull, 1);
        if (!std::getenv("KESTRUM_TEST_CHILD_STDERR")) dup2(devnull, 2);
        // An inherited write end of some pipe would keep its reader from ever seeing end of file.
        // Only keepFd stays open under its own number, for a program that is told that number in
        // its arguments.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd) close(fd);
        }
        auto args = toArgv(argv);
        execvp(args[0], args.data());
        // Reached only if exec failed. 127 is the shell's code for a command not found, and _exit
        // skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    return pid;
}

// Expects a non-blocking descriptor, since a blocking read would ignore the deadline. End of file
// or a timeout returns what has arrived so far, which callers take as a failed start when it is
// empty.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
        ssize_t n = read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return line;
}

// hadPrevious keeps a variable that was unset apart from one that was empty, so that restoreEnv
// can unset it again.
void setEnv(const char* name, const std::string& value, std::string& previous, bool& hadPrevious) {
    if (const char* old = std::getenv(name)) {
        previous = old;
        hadPrevious = true;
    }
    setenv(name, value.c_str(), 1);
}

void restoreEnv(const char* name, const std::string& previous, bool hadPrevious) {
    if (hadPrevious)
        setenv(name, previous.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env)
    : pid_(spawn(argv, env, -1)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_) {
    // The moved-from object no longer owns a process, so its destructor signals nothing.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended first, or its pid would be lost; this can block for the
        // grace period.
        terminate();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    terminate();
}

// Also reaps the child. Once waitpid has reported the end, the system may reuse the pid, so it is
// forgotten at once and only the status is kept.
bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        pid_ = -1;
        return false;
    }
    return true;
}

// The result is the raw waitpid status, not the exit code: a child that exits with 3 gives 768.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

int ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (!running()) return status_;
    kill(pid_, SIGTERM);
    if (wait(grace) != -1) return status_;
    // The negative pid addresses the whole group made in spawn; the second call names the child
    // itself, in case that group does not exist yet.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = status;
    // -1 tells the caller that the grace period ran out, while status_ keeps the real status for
    // later calls.
    return -1;
}

namespace {

// Starts a dbus-daemon of its own with the session configuration and returns its address.
std::string startBusDaemon(const std::vector<std::string>& env, ChildProcess& daemon) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // With --nofork the spawned pid is the daemon itself, so ending that pid ends the bus. The
    // address goes to descriptor 1, which is the pipe.
    pid_t pid = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"},
                      env, fds[1]);
    // With this copy of the write end closed, a daemon that dies early gives end of file instead
    // of a ten-second wait.
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string address = readLine(fds[0], std::chrono::seconds(10));
    close(fds[0]);
    // Adopted before the check, so that the daemon is ended even when the throw below leaves a
    // constructor. The object must already be constructed, which is why PrivateSystemBus declares
    // daemon_ before address_.
    daemon = ChildProcess::adopt(pid);
    if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
    return address;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
    char pattern[] = "/tmp/kestrum-bus-runtime-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    runtimeDir_ = pattern;
    // Only the daemon and the services it starts see this folder; the test's own XDG_RUNTIME_DIR
    // stays as it was.
    address_ = startBusDaemon({"XDG_RUNTIME_DIR=" + runtimeDir_}, daemon_);
    // Comes last: no destructor runs after a throwing constructor, so a failed start must not have
    // changed the environment.
    setEnv("DBUS_SESSION_BUS_ADDRESS", address_, previous_, hadPrevious_);
}

// A bus with the session configuration, also where it plays the system bus: anyone may own
// any name, as the doubles need.
PrivateSystemBus::PrivateSystemBus() : address_(startBusDaemon({}, daemon_)) {}

PrivateSessionBus::~PrivateSessionBus() {
    // Needs the bus still running, because the portal's pid is asked from it.
    stopDocumentPortal();
    restoreEnv("DBUS_SESSION_BUS_ADDRESS", previous_, hadPrevious_);
    daemon_.terminate();
    std::error_code ignored;
    // Never into a mount that could not be undone: removing would reach the documents.
    if (!isMountPoint(documentPortalMount())) std::filesystem::remove_all(runtimeDir_, ignored);
}

void PrivateSessionBus::stopDocumentPortal() {
    constexpr const char* documents = "org.freedesktop.portal.Documents";
    const std::string mount = documentPortalMount();
    // A connection of its own, not GLib's shared one, so closing it below affects nobody else.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus) {
        auto call = [bus](const char* method, GVariant* parameters, const GVariantType* type) {
            return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", method, parameters, type,
                                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        };
        // A failed call counts as not owned, so the wait below also ends if the bus goes away.
        auto owned = [&] {
            GVariant* reply =
                call("NameHasOwner", g_variant_new("(s)", documents), G_VARIANT_TYPE("(b)"));
            gboolean has = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            return has == TRUE;
        };
        if (owned()) {
            if (GVariant* reply = call("GetConnectionUnixProcessID",
                                       g_variant_new("(s)", documents), G_VARIANT_TYPE("(u)"))) {
                guint32 pid = 0;
                g_variant_get(reply, "(u)", &pid);
                g_variant_unref(reply);
                // On SIGTERM it leaves its main loop and unmounts before exiting.
                if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (owned() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // The name leaving the bus does not prove that the mount is gone, so the mount gets a wait of
    // its own.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (isMountPoint(mount) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!isMountPoint(mount)) return;
    // A portal that died without unmounting: detach the dead mount, as its owner may.
    if (umount2(mount.c_str(), MNT_DETACH) != 0) {
        // Unmounting directly takes privileges an ordinary user lacks; fusermount3 is the helper
        // that does it for the owner of a FUSE mount. Its status is not used, as the destructor
        // checks the mount again.
        int status = 0;
        runCommand({"fusermount3", "-u", "-z", mount}, &status);
    }
}

// Reads the kernel's table instead of touching the path, since a dead FUSE mount answers file
// calls with errors. The comparison is textual, so the path must be spelled as the table has it,
// without a trailing slash.
bool isMountPoint(const std::string& path) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        // Fields: id, parent, major:minor, root, mount point, ... (spaces escaped as \040).
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && point == path) return true;
    }
    return false;
}

XvfbDisplay::XvfbDisplay() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // With -displayfd the server picks a free display number itself and writes it to the
    // descriptor, which must therefore survive in the child: "99" becomes display ":99".
    pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                       "-nolisten", "tcp", "-noreset"},
                      {}, -1, fds[1]);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string number = readLine(fds[0], std::chrono::seconds(15));
    close(fds[0]);
    server_ = ChildProcess::adopt(pid);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    setEnv("DISPLAY", display_, previous_, hadPrevious_);
}

XvfbDisplay::~XvfbDisplay() {
    // The variable is restored while the server still runs; server_ ends it afterwards in its own
    // destructor.
    restoreEnv("DISPLAY", previous_, hadPrevious_);
}

bool spinUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate is tested before the clock, so it runs at least once even with a zero timeout.
    // The short sleep comes only when no event source was ready.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

std::string runCommand(const std::vector<std::string>& argv, int* exitStatus,
                       const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = spawn(argv, env, fds[1]);
    close(fds[1]);
    // Reads must not block, or the main context would stand still and a command calling a service
    // of this process would wait forever.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    close(fds[0]);
    int status = 0;
    // A command may close its output before it exits, so the main context is kept turning here
    // too. There is no time limit on either loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // An exit code of 3 is given as 3, an end by signal as -1, and a program that could not be
    // started as 127.
    if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrum-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so pattern is the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

}  // namespace kestrum::testing
