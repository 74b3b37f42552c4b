// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_engine.h"

#include "core/shell/app_identity.h"
#include "core/shell/service.h"
#include "platform/linux/files/ca_bundle.h"
#include "platform/linux/log/glib_log.h"
#include "platform/linux/mpv/audio_outputs.h"
#include "platform/linux/mpv/mpv_library.h"
#include "platform/linux/mpv/mpv_player.h"

namespace kestrum::linux {
namespace {

std::string userAgentFor(const MpvEngineOptions& options) {
    if (!options.userAgent.empty()) return options.userAgent;
    auto identity = Service<AppIdentity>::get();
    if (!identity || identity->shortName.empty()) return "KestrumCore";
    return identity->version.empty() ? identity->shortName
                                     : identity->shortName + "/" + identity->version;
}

// The desktop's sound server, else the sound card. Never mpv's full list: when the
// server refuses a client (it allows a limited number), later entries such as SDL have
// crashed the process, and playing into a null output would pass silence off as a
// working stream. A refused output fails the stream instead. PipeWire desktops serve
// the pulse protocol (and ALSA's default device) too.
// What the media library may open: the web, and the layers an HTTP(S) connection is
// made of (a proxy, TLS, TCP; "crypto" decrypts HLS segments that arrived over it).
constexpr const char* kWebProtocols = "http,https,httpproxy,tls,tcp,crypto";

std::int64_t forwardBufferBytes(const MpvEngineOptions& options) {
    if (options.forwardBufferBytes > 0) return options.forwardBufferBytes;
    return options.backBufferBytes + options.backBufferBytes / 8;
}

MpvOptionList coreOptionsFor(const MpvEngineOptions& options) {
    std::string userAgent = userAgentFor(options);
    MpvOptionList list = {
        // An embedded audio player: no user configuration, scripts, terminal, video or
        // on-screen display, and nothing that delays the first stream.
        {"config", "no"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"osc", "no"},
        {"vid", "no"},
        {"audio-display", "no"},
        {"idle", "yes"},
        {"audio-client-name", userAgent.substr(0, userAgent.find('/'))},
        // The live window: mpv calls the stream unseekable, yet seeks inside its cache
        // work. The back buffer is the window; without donation it is a hard bound.
        {"cache", "yes"},
        {"demuxer-seekable-cache", "yes"},
        {"demuxer-donate-buffer", "no"},
        {"demuxer-max-back-bytes", std::to_string(options.backBufferBytes)},
        {"demuxer-max-bytes", std::to_string(forwardBufferBytes(options))},
        // Decide the format from the first few frames instead of waiting for more audio.
        {"demuxer-lavf-probesize", "4096"},
        // The stream's details (its sample rate above all) are learnt from its first
        // frame, which saving from the window needs: ffmpeg refuses to write audio whose
        // sample rate it was not told. The look is capped at a tenth of a second (and the
        // probe's bytes), so a server that sends no burst delays the first sound by that
        // at most.
        {"demuxer-lavf-probe-info", "yes"},
        {"demuxer-lavf-analyzeduration", "0.1"},
        // Redirects are followed by the player, which can refuse one that gives up
        // encryption (mpv_player.cpp); ffmpeg would follow any without a word.
        // A dropped connection is reopened inside the stream layer, invisible to playback,
        // for a few seconds (attempts after 0, 1 and 3 s); a longer outage ends the stream
        // and the player reconnects visibly. A first connection is not retried here: it
        // fails at once with its cause, and an untrusted certificate is no network blip.
        // A server that stops sending is given up after network-timeout seconds. ICY
        // servers are asked for what is on air (StreamTitle).
        // The media library opens nothing but the web on its own either (the player
        // checks every address it is given, see MpvPlayer::checkOpening): not the
        // stream's underlying connection to anything else, nor what a demuxer finds in
        // the stream (an HLS list naming local files).
        {"stream-lavf-o",
         "reconnect=1,reconnect_streamed=1,reconnect_at_eof=1,reconnect_delay_max=4,icy=1,max_"
         "redirects=0,protocol_whitelist=[" +
             std::string(kWebProtocols) + "]"},
        {"demuxer-lavf-o", "protocol_whitelist=[" + std::string(kWebProtocols) + "]"},
        {"network-timeout", "15"},
        {"tls-verify", "yes"},
        {"tls-ca-file", options.caFile.empty() ? systemCABundle() : options.caFile},
        {"user-agent", userAgent},
    };
    list.emplace_back("ao",
                      options.audioOutput.empty() ? desktopAudioOutputs() : options.audioOutput);
    if (!options.cacheDirectory.empty()) {
        list.insert(list.end(), {{"cache-on-disk", "yes"}, {"cache-dir", options.cacheDirectory}});
    }
    if (options.audioOutput == "pcm") {
        list.insert(list.end(), {{"ao-pcm-waveheader", "no"},
                                 {"audio-format", "s16"},
                                 {"audio-channels", "mono"},
                                 {"audio-samplerate", "44100"}});
    }
    list.insert(list.end(), options.extraOptions.begin(), options.extraOptions.end());
    return list;
}

std::string mpvUnavailableReason() {
    std::string problem = mpvLibraryProblem();
    return problem.empty() ? "mpv cannot start" : problem;
}

}  // namespace

MpvEngine::MpvEngine(MpvEngineOptions options)
    : options_(std::move(options)),
      coreOptions_(coreOptionsFor(options_)),
      context_(g_main_context_default()) {
    // The C number format libmpv needs and the heap tuning are the process's, made once
    // at start (platform/linux/process/process_settings.h), not by each engine.
    pool_ =
        std::make_shared<MpvCorePool>(coreOptions_, options_.keepSpareCore, options_.spareOnDemand);
}

MpvEngine::~MpvEngine() = default;

void MpvEngine::prepare() {
    pool_->prepare();
}

void MpvEngine::prepareToPlay() {
    pool_->prepare(MpvCorePool::Readiness::StreamLikely);
}

std::string MpvEngine::pcmFile(int playerNumber) const {
    return options_.pcmDirectory + "/player-" + std::to_string(playerNumber) + ".pcm";
}

std::string MpvEngine::unavailableReason() const {
    return mpvUnavailableReason();
}

std::shared_ptr<MediaPlayer> MpvEngine::makePlayer(const std::string& url) {
    if (pool_->broken()) return nullptr;
    const int number = ++playersMade_;
    const std::string pcm = options_.audioOutput == "pcm" ? pcmFile(number) : "";
    auto prepare = [pcm](mpv_handle* core) {
        if (pcm.empty()) return;
        if (int error = mpv_set_option_string(core, "ao-pcm-file", pcm.c_str()); error < 0)
            logWarning("kestrum-mpv", "mpv refused the audio file " + pcm + " (error " +
                                          std::to_string(error) + ")");
    };
    MpvStreamAccess access{userAgentFor(options_), options_.caFile};
    if (mpv_handle* core = pool_->tryTake()) {
        prepare(core);
        return MpvPlayer::open(pool_, core, url, context_, std::move(access));
    }
    // The media library is still loading, or the spare is still being made: the main
    // loop goes on and the stream opens when the core is there.
    // (Why a core could not be made is asked only then: asking loads the media library.)
    return MpvPlayer::openWhenReady(pool_, url, context_, std::move(access), prepare,
                                    mpvUnavailableReason);
}

}  // namespace kestrum::linux
