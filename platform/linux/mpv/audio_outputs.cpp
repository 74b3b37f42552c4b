// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/audio_outputs.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/linux/log/glib_log.h"

namespace kestrum::linux {
namespace {

// Picks the order of sound outputs by looking for server sockets, turns such a list into readable
// names, and sends ALSA's error messages to the debug log. The probes connect to nothing: a socket
// file at the expected path counts as a running server, and an empty path or a failed stat counts
// as none.
bool isSocket(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Unset and empty variables come out alike, so callers need only test for empty.
std::string valueOf(const EnvironmentLookup& lookup, const char* name) {
    const char* value = lookup(name);
    return value ? value : "";
}

bool pulseAudioAnswers(const EnvironmentLookup& lookup) {
    // A server named outright is used as named (another host, another socket).
    if (!valueOf(lookup, "PULSE_SERVER").empty()) return true;
    // This directory holds the socket itself, while the fallback needs a subfolder: /run/user/1000
    // gives /run/user/1000/pulse/native.
    std::string runtime = valueOf(lookup, "PULSE_RUNTIME_PATH");
    if (runtime.empty()) {
        runtime = valueOf(lookup, "XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        runtime += "/pulse";
    }
    return isSocket(runtime + "/native");
}

bool pipeWireRuns(const EnvironmentLookup& lookup) {
    std::string remote = valueOf(lookup, "PIPEWIRE_REMOTE");
    if (remote.empty()) remote = "pipewire-0";
    // An absolute remote is the socket's own path; any other is a name inside the runtime
    // directory. The default above keeps front() off an empty string.
    if (remote.front() == '/') return isSocket(remote);
    std::string runtime = valueOf(lookup, "PIPEWIRE_RUNTIME_DIR");
    if (runtime.empty()) runtime = valueOf(lookup, "XDG_RUNTIME_DIR");
    return !runtime.empty() && isSocket(runtime + "/" + remote);
}

// What ALSA's library would have printed, kept for whoever asks for the debug log.
void alsaMessage(const char* file, int line, const char* function, int, const char* format, ...) {
    // Longer messages are cut to 511 characters plus the terminator.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    logDebug("kestrum-mpv", std::string("ALSA: ") + (function ? function : "") + " (" +
                                (file ? file : "") + ":" + std::to_string(line) + "): " + text);
}

}  // namespace

std::string desktopAudioOutputs(const EnvironmentLookup& lookup) {
    // With neither server found, the PulseAudio order below still applies.
    if (!pulseAudioAnswers(lookup) && pipeWireRuns(lookup)) return "pipewire,pulse,alsa";
    return "pulse,pipewire,alsa";
}

std::string desktopAudioOutputs() {
    return desktopAudioOutputs([](const char* name) { return std::getenv(name); });
}

std::string audioOutputNames(const std::string& outputs) {
    std::string names;
    std::stringstream list(outputs);
    std::string output;
    while (std::getline(list, output, ',')) {
        // Empty entries leave no stray separator: "pulse,,jack" becomes "PulseAudio, jack".
        if (output.empty()) continue;
        if (!names.empty()) names += ", ";
        if (output == "pulse") {
            names += "PulseAudio";
        } else if (output == "pipewire") {
            names += "PipeWire";
        } else if (output == "alsa") {
            names += "ALSA";
        } else {
            names += output;
        }
    }
    return names;
}

void quietAlsaMessages() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    // RTLD_NOLOAD yields a handle only if the library is already in the process; that handle is an
    // extra reference, given back by dlclose.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!alsa) return;
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(&alsaMessage);
    // The library stays loaded: the media library holds it.
    dlclose(alsa);
}

}  // namespace kestrum::linux
