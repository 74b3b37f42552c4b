// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace kestrum::linux {

// Reads one environment variable; null when it is unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The sound outputs to try, in mpv's list form ("pulse,pipewire,alsa"), for the session
// the lookup describes. A PulseAudio server that answers (PulseAudio itself or PipeWire's
// layer for it) comes first: a desktop that plays through PulseAudio may also run PipeWire
// for screen sharing, with no sound device of its own. Where PipeWire alone runs, its own
// output comes first; ALSA is the last resort.
std::string desktopAudioOutputs(const EnvironmentLookup& lookup);
std::string desktopAudioOutputs();

// The outputs of an mpv list as a reader knows them: "PipeWire, PulseAudio, ALSA".
std::string audioOutputNames(const std::string& outputs);

// ALSA's library writes its complaints ("ALSA lib … cannot find card '0'") straight to
// standard error while mpv tries it; they go to the debug log instead. Call once the media
// library is loaded (it brings ALSA's library in); without ALSA nothing happens.
void quietAlsaMessages();

}  // namespace kestrum::linux
