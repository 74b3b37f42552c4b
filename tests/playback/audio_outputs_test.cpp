// SPDX-License-Identifier: GPL-3.0-or-later
// Which sound outputs the player tries first, from the sockets the session really has.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/linux/mpv/audio_outputs.h"

namespace kestrum::linux {
namespace {

namespace fs = std::filesystem;

// A listening socket at the path, as a sound server leaves it.
void makeSocket(const fs::path& path) {
    fs::create_directories(path.parent_path());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size limit keeps a long path inside sun_path and leaves it terminated.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    // The bind created the file and closing the descriptor does not remove it, so the path remains
    // a socket for the cases below.
    close(fd);
}

TEST(AudioOutputsTest, PipeWireFirstOnlyWhereNoPulseAudioServerAnswers) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and root
    // may be built only after the call.
    char pattern[] = "/tmp/audio-outputs-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const fs::path root = pattern;
    // Each folder under root plays the runtime folder of one session: PulseAudio's socket is at
    // pulse/native, PipeWire's at pipewire-0.
    makeSocket(root / "both/pulse/native");
    makeSocket(root / "both/pipewire-0");
    makeSocket(root / "pipewire/pipewire-0");
    makeSocket(root / "pulse/pulse/native");
    makeSocket(root / "elsewhere/my-remote");
    fs::create_directories(root / "none");
    // A plain file where the socket would be is no server.
    fs::create_directories(root / "stale/pulse");
    { std::ofstream(root / "stale/pulse/native") << ""; }
    makeSocket(root / "stale/pipewire-0");

    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* expected;
    };
    const std::string r = root.string();
    // The folder with only pipewire-0 puts PipeWire first, but the same folder with PULSE_SERVER
    // set puts PulseAudio first, though nothing exists at the address it names. With no socket and
    // no variable to go by, PulseAudio leads as well. The two remote cases point XDG_RUNTIME_DIR
    // at the empty folder, so PipeWire can be found only through its own variables: an absolute
    // path as it stands, a bare name inside PIPEWIRE_RUNTIME_DIR.
    const Case cases[] = {
        {"PipeWire alone", {{"XDG_RUNTIME_DIR", r + "/pipewire"}}, "pipewire,pulse,alsa"},
        {"PipeWire with its PulseAudio layer",
         {{"XDG_RUNTIME_DIR", r + "/both"}},
         "pulse,pipewire,alsa"},
        {"PulseAudio alone", {{"XDG_RUNTIME_DIR", r + "/pulse"}}, "pulse,pipewire,alsa"},
        {"no server at all", {{"XDG_RUNTIME_DIR", r + "/none"}}, "pulse,pipewire,alsa"},
        {"no runtime folder", {}, "pulse,pipewire,alsa"},
        {"a stale PulseAudio file", {{"XDG_RUNTIME_DIR", r + "/stale"}}, "pipewire,pulse,alsa"},
        {"a PulseAudio server named outright",
         {{"XDG_RUNTIME_DIR", r + "/pipewire"}, {"PULSE_SERVER", "unix:/elsewhere"}},
         "pulse,pipewire,alsa"},
        {"PulseAudio's own runtime path",
         {{"XDG_RUNTIME_DIR", r + "/pipewire"}, {"PULSE_RUNTIME_PATH", r + "/pulse/pulse"}},
         "pulse,pipewire,alsa"},
        {"a PipeWire remote by path",
         {{"XDG_RUNTIME_DIR", r + "/none"}, {"PIPEWIRE_REMOTE", r + "/elsewhere/my-remote"}},
         "pipewire,pulse,alsa"},
        {"a PipeWire remote by name in its runtime folder",
         {{"XDG_RUNTIME_DIR", r + "/none"},
          {"PIPEWIRE_RUNTIME_DIR", r + "/elsewhere"},
          {"PIPEWIRE_REMOTE", "my-remote"}},
         "pipewire,pulse,alsa"},
    };
    for (const Case& c : cases) {
        // Stands in for getenv, null for an unset name included, so the variables of the machine
        // running the test play no part. The returned pointer belongs to the case's map, which
        // outlives the call.
        auto lookup = [&](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(desktopAudioOutputs(lookup), c.expected) << c.name;
    }
    fs::remove_all(root);
}

TEST(AudioOutputsTest, NamesTheOutputsAsAReaderKnowsThem) {
    EXPECT_EQ(audioOutputNames("pipewire,pulse,alsa"), "PipeWire, PulseAudio, ALSA");
    // The empty entry between the commas is dropped, and a name without a known spelling passes
    // through unchanged.
    EXPECT_EQ(audioOutputNames("pulse,,jack"), "PulseAudio, jack");
    EXPECT_EQ(audioOutputNames(""), "");
}

}  // namespace
}  // namespace kestrum::linux
