// SPDX-License-Identifier: GPL-3.0-or-later
// How long a listener waits for sound: from play() to the first decoded audio, from idle
// and for a channel switch, with the product's player and engine next to bare libmpv
// doing the same on the same local live stream, interleaved round by round so both see
// the same machine load. Bare libmpv gets the engine's own options (the same demuxer
// settings), so the ratios measure the architecture: an idle core ready ahead of time,
// a new core per stream instead of "loadfile replace", and the main-loop hand-overs.
//
// Usage: playback_start_bench [rounds]   (default 30)
#include <mpv/client.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/playback/bench_support.h"
#include "core/playback/radio_audio_player.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "tests/support/live_stream_fixture.h"

namespace kestrum::bench {
namespace {

using namespace std::chrono_literals;

// Bare libmpv, used the plain way: one core, commands, a blocking event wait.
class BareMpv {
  public:
    explicit BareMpv(const linux::MpvOptionList& options) : core_(mpv_create()) {
        for (const auto& [name, value] : options)
            mpv_set_option_string(core_, name.c_str(), value.c_str());
        mpv_initialize(core_);
    }
    ~BareMpv() { mpv_terminate_destroy(core_); }

    // loadfile (replacing what plays, if anything) and wait for the first decoded audio.
    double load(const std::string& url) {
        auto start = Clock::now();
        const char* command[] = {"loadfile", url.c_str(), "replace", nullptr};
        mpv_command_async(core_, 0, command);
        for (;;) {
            mpv_event* event = mpv_wait_event(core_, 10);
            if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) return millisecondsSince(start);
            if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_SHUTDOWN)
                return -1;
        }
    }

  private:
    mpv_handle* core_;
};

struct Row {
    explicit Row(const char* name) : name(name) {}
    const char* name;
    std::vector<double> samples;
};

void print(const Row& row) {
    std::printf("  %-44s median %7.1f ms   p10 %7.1f   p90 %7.1f   (n=%zu)\n", row.name,
                median(row.samples), percentile(row.samples, 0.1), percentile(row.samples, 0.9),
                row.samples.size());
}

int run(int rounds) {
    // Held for the whole run, as a running main loop holds it, so work handed to the main
    // thread is never run by the thread that hands it over.
    g_main_context_acquire(nullptr);
    Service<Dispatcher>::install(std::make_shared<linux::GLibDispatcher>());
    testing::LiveStreamFixture stream;
    linux::MpvEngineOptions options;
    options.audioOutput = "null";
    auto engine = std::make_shared<linux::MpvEngine>(options);
    Service<MediaEngine>::install(engine);
    const linux::MpvOptionList& coreOptions = engine->coreOptions();
    const std::vector<std::string> mounts = {"/a.mp3", "/b.mp3", "/c.mp3"};

    Row engineIdle{"player + engine: play from idle"},
        bareIdle{"bare libmpv: loadfile into an idle core"};
    Row engineSwitch{"player + engine: switch"}, bareSwitch{"bare libmpv: loadfile ... replace"};
    Row bareFresh{"bare libmpv: new core + loadfile (info)"};
    Row engineAlone{"engine alone: makePlayer + play (info)"};

    // Let the pool's spare core come up, and warm up both paths once.
    std::this_thread::sleep_for(300ms);
    for (int round = -1; round < rounds; ++round) {
        const std::string& first = mounts[(round + 3) % 3];
        const std::string& second = mounts[(round + 4) % 3];
        bool record = round >= 0;
        auto measureEngine = [&] {
            auto player = RadioAudioPlayer<Channel>::create("Bench");
            int started = 0;
            // Counts the streams that began: each play goes through connecting first.
            PlaybackPhase last = PlaybackPhase::idle;
            player->onChange = [&](const PlaybackSnapshot& state) {
                if (state.phase == PlaybackPhase::playing && last != PlaybackPhase::playing)
                    ++started;
                last = state.phase;
            };
            auto start = Clock::now();
            player->play(Channel{first, stream.url(first)});
            if (!runMainLoopUntil([&] { return started == 1; }, 10s)) std::abort();
            if (record) engineIdle.samples.push_back(millisecondsSince(start));
            runMainLoopUntil([] { return false; }, 1000ms);  // play a while
            start = Clock::now();
            player->play(Channel{second, stream.url(second)});
            if (!runMainLoopUntil([&] { return started == 2; }, 10s)) std::abort();
            if (record) engineSwitch.samples.push_back(millisecondsSince(start));
        };
        auto measureBare = [&] {
            BareMpv idle(coreOptions);
            // Made ahead of time and left idle about as long as the engine's spare core is
            // between switches here: a core that has idled a while starts a little slower.
            std::this_thread::sleep_for(1500ms);
            double fromIdle = idle.load(stream.url(first));
            std::this_thread::sleep_for(1000ms);
            double replace = idle.load(stream.url(second));
            if (fromIdle < 0 || replace < 0) std::abort();
            if (record) {
                bareIdle.samples.push_back(fromIdle);
                bareSwitch.samples.push_back(replace);
            }
        };
        // The engine without the player's address resolution, which crosses to a
        // background thread and back before the stream is opened.
        auto measureEngineAlone = [&] {
            bool started = false;
            auto start = Clock::now();
            auto platformPlayer = engine->makePlayer(stream.url(first));
            platformPlayer->setStartedHandler([&] { started = true; });
            platformPlayer->play();
            if (!runMainLoopUntil([&] { return started; }, 10s)) std::abort();
            if (record) engineAlone.samples.push_back(millisecondsSince(start));
        };
        auto measureFresh = [&] {
            auto start = Clock::now();
            BareMpv fresh(coreOptions);
            double load = fresh.load(stream.url(first));
            if (load < 0) std::abort();
            if (record) bareFresh.samples.push_back(millisecondsSince(start));
        };
        // Alternate who goes first. Between measurements the engine's pool finishes its
        // deferred work (destroying released cores, preparing the spare), so neither side
        // runs next to the other's housekeeping.
        auto settle = [] { runMainLoopUntil([] { return false; }, 1500ms); };
        if (round % 2) {
            measureEngine();
            settle();
            measureBare();
        } else {
            measureBare();
            settle();
            measureEngine();
        }
        settle();
        measureEngineAlone();
        settle();
        measureFresh();
        settle();
        if (record) std::fprintf(stderr, "round %d/%d\n", round + 1, rounds);
    }

    std::printf(
        "\nPlay to first decoded audio, local live stream (64 KiB burst, 128 kbit/s MP3):\n");
    for (const Row* row :
         {&engineIdle, &bareIdle, &engineAlone, &bareFresh, &engineSwitch, &bareSwitch}) {
        print(*row);
    }
    double idleRatio = median(engineIdle.samples) / median(bareIdle.samples);
    double switchRatio = median(engineSwitch.samples) / median(bareSwitch.samples);
    std::printf("\n  from idle: player + engine / bare idle core  = %.2f   (aim: within 1.05)\n",
                idleRatio);
    std::printf("  switch:    player + engine / bare replace    = %.2f   (aim: at most 0.60)\n\n",
                switchRatio);

    // The engine alone leaves out the resolver's trip to a background thread and back.
    std::printf("  engine alone / bare idle core                = %.2f\n\n",
                median(engineAlone.samples) / median(bareIdle.samples));

    Service<MediaEngine>::install(nullptr);
    engine.reset();
    Service<Dispatcher>::install(nullptr);
    return 0;
}

}  // namespace
}  // namespace kestrum::bench

int main(int argc, char** argv) {
    return kestrum::bench::run(argc > 1 ? std::atoi(argv[1]) : 30);
}
