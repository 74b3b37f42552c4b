// SPDX-License-Identifier: GPL-3.0-or-later
// Memory while one channel plays for a long time: it grows while the time-shift window
// fills and levels off once the back buffer is full. The product's window (24 MiB, a
// little over ten minutes at 128 kbit/s) takes more than ten minutes to fill, so the
// default run uses a small back buffer that fills in about a minute, shows the level,
// and extrapolates to the product's size from the measured cost per minute.
//
// Usage: playback_memory_bench [minutes=3] [back-buffer-MiB=2] [forward-buffer-MiB=1]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/playback/bench_support.h"
#include "core/playback/radio_audio_player.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "platform/linux/mpv/mpv_player.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/watched_mpv_engine.h"

namespace kestrum::bench {
namespace {

using namespace std::chrono_literals;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double cacheBytes(const linux::MpvPlayer& player) {
    auto state = player.property("demuxer-cache-state");
    if (!state) return 0;
    auto key = state->find("\"total-bytes\":");
    return key == std::string::npos ? 0 : std::stod(state->substr(key + 14));
}

double windowSeconds(linux::MpvPlayer& player) {
    auto ranges = player.seekableTimeRanges();
    return ranges.empty() ? 0 : ranges.back().duration.seconds();
}

struct Sample {
    double minute;
    double rss;
    double window;
    double cache;
};

int run(double minutes, double backMiB, double forwardMiB) {
    // Held for the whole run, as a running main loop holds it, so work handed to the main
    // thread is never run by the thread that hands it over.
    g_main_context_acquire(nullptr);
    Service<Dispatcher>::install(std::make_shared<linux::GLibDispatcher>());
    testing::LiveStreamFixture stream;
    linux::MpvEngineOptions options;
    options.audioOutput = "null";
    options.backBufferBytes = static_cast<std::int64_t>(backMiB * (1 << 20));
    options.forwardBufferBytes = static_cast<std::int64_t>(forwardMiB * (1 << 20));
    auto engine = std::make_shared<testing::WatchedEngine>(options);
    Service<MediaEngine>::install(engine);
    auto player = RadioAudioPlayer<Channel>::create("Bench");

    double before = residentMiB();
    bool started = false;
    player->onChange = [&](const PlaybackSnapshot& state) {
        started = started || state.phase == PlaybackPhase::playing;
    };
    player->play(Channel{"a", stream.url("/a.mp3")});
    if (!runMainLoopUntil([&] { return started; }, 10s)) return 1;
    auto mpv = engine->newest();

    std::printf("Back buffer %.1f MiB, forward %.1f MiB; RSS before playing %.1f MiB\n", backMiB,
                forwardMiB, before);
    std::printf("  minute   RSS MiB   window s   cache MiB\n");
    std::vector<Sample> samples;
    auto start = Clock::now();
    while (millisecondsSince(start) < minutes * 60000) {
        runMainLoopUntil([] { return false; }, 10s);
        Sample sample{millisecondsSince(start) / 60000, residentMiB(), windowSeconds(*mpv),
                      cacheBytes(*mpv) / (1 << 20)};
        samples.push_back(sample);
        std::printf("  %6.2f   %7.1f   %8.1f   %9.2f\n", sample.minute, sample.rss, sample.window,
                    sample.cache);
        std::fflush(stdout);
    }
    if (samples.size() < 4) return 0;

    // Cost of a minute of window, from the cache while it was still growing.
    const Sample* growing = &samples.front();
    for (const auto& s : samples) {
        if (s.window < samples.back().window * 0.9) growing = &s;
    }
    double mibPerMinute = growing->window > 0 ? growing->cache / (growing->window / 60) : 0;
    // Level: RSS from the moment the window is full to the end of the run.
    std::size_t full = 0;
    while (full + 1 < samples.size() && samples[full].window < samples.back().window * 0.99) ++full;
    const Sample& filled = samples[full];
    double span = samples.back().minute - filled.minute;
    double slope = span > 0 ? (samples.back().rss - filled.rss) / span : 0;
    std::printf("\nWindow cost: %.2f MiB of cache per minute of audio at 128 kbit/s\n",
                mibPerMinute);
    std::printf(
        "Window full (%.1f s) after %.1f min, RSS %.1f MiB; from then on %+.2f MiB/min over "
        "%.1f min (RSS %.1f MiB at the end)\n",
        samples.back().window, filled.minute, filled.rss, slope, span, samples.back().rss);
    double productBack = 24, productForward = 8;
    std::printf(
        "Extrapolated to the product's buffers (%.0f MiB back, %.0f MiB forward): a window of\n"
        "about %.1f min, full after that long; RSS then levels off near %.1f MiB (this run's\n"
        "level plus the larger back buffer; the forward buffer holds only the few seconds the\n"
        "server sends ahead while playing).\n",
        productBack, productForward, mibPerMinute > 0 ? productBack / mibPerMinute : 0,
        samples.back().rss + (productBack - backMiB));

    player.reset();
    Service<MediaEngine>::install(nullptr);
    engine.reset();
    Service<Dispatcher>::install(nullptr);
    return 0;
}

}  // namespace
}  // namespace kestrum::bench

int main(int argc, char** argv) {
    double minutes = argc > 1 ? std::atof(argv[1]) : 3;
    double back = argc > 2 ? std::atof(argv[2]) : 2;
    double forward = argc > 3 ? std::atof(argv[3]) : 1;
    return kestrum::bench::run(minutes, back, forward);
}
