// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/playback/media_engine.h"
#include "platform/linux/mpv/mpv_core_pool.h"

namespace kestrum::linux {

struct MpvEngineOptions {
    // Names the application to stream servers. Empty: "<short name>/<version>" of the
    // installed AppIdentity.
    std::string userAgent;
    // mpv's audio output. Empty: the desktop's sound server, PulseAudio or PipeWire
    // (audio_outputs.h), else ALSA; a refused output fails the stream rather than falling
    // back. "null" plays in real time without sound; "pcm" writes the decoded audio to
    // files (no clock).
    std::string audioOutput;
    // With "pcm": player n (from 1) writes raw signed 16-bit mono 44.1 kHz samples to
    // <pcmDirectory>/player-<n>.pcm.
    std::string pcmDirectory;
    // Certificates trusted for HTTPS streams. Empty: the system's bundle (the one libcurl
    // trusts too).
    std::string caFile;
    // The time-shift window: mpv keeps about 2.2 MiB of packets per minute of a 128 kbit/s
    // stream, so this holds a little over ten minutes.
    std::int64_t backBufferBytes = std::int64_t{24} << 20;
    // Audio read ahead of the position (it grows while paused). 0: an eighth more than
    // the window, so the whole window fits ahead of a paused or time-shifted position and
    // the stream goes on being read at the pace of the air; a smaller read-ahead stalls
    // the connection during a long pause, and servers drop listeners that fall behind.
    std::int64_t forwardBufferBytes = 0;
    // Where the window's audio is kept: empty, in memory, bounded by the window; else in
    // an unnamed file in this folder. mpv never reuses that file's space, so it grows for
    // as long as the stream stays open (about 1 MB a minute at 128 kbit/s): only for
    // short-lived streams.
    std::string cacheDirectory;
    // Keep an idle core ready for the next stream, so a switch does not wait for a new
    // core's set-up nor for the old stream's teardown.
    bool keepSpareCore = true;
    // Make no spare core before prepare() or the first stream. The first core loads the
    // media library (some two hundred libraries, 20 MiB and more), which an application
    // that sits idle in the tray should not pay for.
    bool spareOnDemand = false;
    // Further mpv options, applied last (tests and benchmarks).
    MpvOptionList extraOptions;
};

// The platform players on libmpv: each stream gets its own mpv core, taken ready-made
// from a pool, and its events are drained on the default main context. Create and use
// on the main loop's thread.
class MpvEngine final : public MediaEngine {
  public:
    explicit MpvEngine(MpvEngineOptions options = {});
    ~MpvEngine() override;

    std::shared_ptr<MediaPlayer> makePlayer(const std::string& url) override;
    std::string unavailableReason() const override;
    // Streams will be asked for later: get a core ready.
    void prepare();
    // A stream will probably be asked for in a moment (say, the menu opens): get a core
    // ready and the memory its opening needs.
    void prepareToPlay();

    // The mpv options every core gets, in order.
    const MpvOptionList& coreOptions() const { return coreOptions_; }
    // The file player n writes with the "pcm" output.
    std::string pcmFile(int playerNumber) const;
    // Players made so far.
    int playersMade() const { return playersMade_; }
    // mpv cores in existence: playing, spare, and released ones being wound down.
    std::size_t coresAlive() const { return pool_->coresAlive(); }

  private:
    MpvEngineOptions options_;
    MpvOptionList coreOptions_;
    std::shared_ptr<MpvCorePool> pool_;
    GMainContext* context_;
    int playersMade_ = 0;
};

}  // namespace kestrum::linux
