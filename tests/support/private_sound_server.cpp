// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/private_sound_server.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrum::testing {
namespace {

// Runs a throwaway pulseaudio daemon out of a temporary directory and questions it through pactl.
// The constructor writes the daemon's and the client's configuration, points PULSE_SERVER and
// PULSE_CLIENTCONFIG at this server, starts the daemon and waits until pactl gets an answer. The
// counts rely on the same two variables, and the destructor stops the daemon before it puts them
// back. available() looks both programs up in PATH, so a test can ask before it constructs a
// server.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The had flag keeps an unset variable apart from one set to an empty string, so restoreEnv can
// unset the former again.
void replaceEnv(const char* name, const std::string& value, std::string& previous, bool& had) {
    if (const char* old = std::getenv(name)) {
        previous = old;
        had = true;
    }
    setenv(name, value.c_str(), 1);
}

void restoreEnv(const char* name, const std::string& previous, bool had) {
    if (had)
        setenv(name, previous.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

bool PrivateSoundServer::available() {
    return onPath("pulseaudio") && onPath("pactl");
}

PrivateSoundServer::PrivateSoundServer() {
    const std::string& dir = directory_.path();
    std::string socket = dir + "/native";
    {
        // The inner scope closes both files, which flushes them before the daemon and pactl read
        // them.
        std::ofstream config(dir + "/server.pa");
        config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket
               << "\n"
               << "load-module module-null-sink sink_name=test rate=44100 channels=2\n"
               << "set-default-sink test\n";
        std::ofstream client(dir + "/client.conf");
        // Keeps the client library from starting a server of its own when this one does not
        // answer.
        client << "autospawn = no\n";
    }
    replaceEnv("PULSE_SERVER", "unix:" + socket, previousServer_, hadPreviousServer_);
    replaceEnv("PULSE_CLIENTCONFIG", dir + "/client.conf", previousConfig_, hadPreviousConfig_);
    daemon_ =
        ChildProcess({"pulseaudio", "-n", "-F", dir + "/server.pa", "--daemonize=no",
                      "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                      "--high-priority=no", "--log-target=stderr", "--log-level=error"},
                     {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir + "/run",
                      "PULSE_STATE_PATH=" + dir + "/state"});
    // The wait ends early if the daemon exits; the second running() check then turns that into the
    // exception too.
    if (!spinUntil(
            [&] {
                int status = -1;
                runCommand({"pactl", "info"}, &status);
                return status == 0 || !daemon_.running();
            },
            std::chrono::seconds(20)) ||
        !daemon_.running()) {
        throw std::runtime_error("the private sound server did not start");
    }
}

PrivateSoundServer::~PrivateSoundServer() {
    daemon_.terminate();
    restoreEnv("PULSE_SERVER", previousServer_, hadPreviousServer_);
    restoreEnv("PULSE_CLIENTCONFIG", previousConfig_, hadPreviousConfig_);
}

int PrivateSoundServer::countLines(const char* what) {
    int status = -1;
    std::string out = runCommand({"pactl", "list", "short", what}, &status);
    if (status != 0) return -1;
    int lines = 0;
    for (char c : out) lines += c == '\n';
    return lines;
}

int PrivateSoundServer::clients() {
    int all = countLines("clients");
    // Four lines mean 3 clients; a failed count stays -1 instead of becoming -2.
    return all < 0 ? all : all - 1;  // pactl itself is one
}

int PrivateSoundServer::playbackStreams() {
    return countLines("sink-inputs");
}

}  // namespace kestrum::testing
