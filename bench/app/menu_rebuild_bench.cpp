// SPDX-License-Identifier: GPL-3.0-or-later
// A whole menu rebuild as the menu controller does it on every state change: the model
// built from the channels and exported over dbusmenu, at 25, 1,000 and 9,999 channels (the
// longest station list accepted).
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include "app/pelio_config.h"
#include "core/hotkeys/hotkey_event_handler.h"
#include "core/menu/kestrum_manager.h"
#include "core/shell/app_identity.h"
#include "platform/linux/imaging/cairo_graphics.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "tests/support/desktop_env.h"
#include "tests/support/fake_hotkey_platform.h"
#include "tests/support/fake_media_engine.h"
#include "tests/support/manual_executor.h"

namespace {

using namespace kestrum;

// The Pelio configuration, with the table repeated to reach a channel count.
struct ScaledConfig : pelio::PelioConfig {
    std::size_t count = 25;
    // Hides the base method rather than overriding it, since that one is not virtual. It takes
    // effect because KestrumManager is instantiated with ScaledConfig itself.
    std::vector<pelio::PelioChannel> loadChannels() const {
        std::vector<pelio::PelioChannel> channels;
        const auto& table = pelio::channelTable();
        for (std::size_t i = 0; i < count; ++i) {
            auto channel = table[i % table.size()];
            // Repeats get their index as a suffix so that ids stay unique. With a count of 1000,
            // index 25 wraps to row 0 and becomes "radiozurnal-25", and index 999 wraps to row 24
            // and becomes "zlin-999".
            if (i >= table.size()) channel.id += "-" + std::to_string(i);
            channels.push_back(channel);
        }
        return channels;
    }
};

// Counts entries at every depth. An entry that opens a submenu counts as well, so one with three
// children adds four.
std::size_t countItems(const Menu& menu) {
    std::size_t count = 0;
    for (const auto& entry : menu.itemArray()) {
        ++count;
        if (entry->submenu()) count += countItems(*entry->submenu());
    }
    return count;
}

void BM_MenuRebuild(benchmark::State& state) {
    // Static because the library calls this function several times, for each Arg and while it
    // settles the iteration count; all calls share one bus.
    static testing::PrivateSessionBus bus;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // GLib by default ends the process when a shared session connection closes, which would cut
    // the benchmark off if the private bus went away first.
    g_dbus_connection_set_exit_on_close(session, FALSE);

    auto executor = std::make_shared<testing::ManualExecutor>();
    Service<Dispatcher>::install(executor);
    Service<AppIdentity>::install(
        std::make_shared<AppIdentity>(AppIdentity{"org.example.Bench", "bench", "1"}));
    Service<Graphics>::install(std::make_shared<linux::CairoGraphics>());
    Service<MediaEngine>::install(std::make_shared<testing::FakeMediaEngine>());
    Service<UserDefaults>::install(std::make_shared<testing::FakeUserDefaults>());
    Service<HotkeyEventTarget>::install(std::make_shared<testing::FakeHotkeyTarget>());
    auto bar = std::make_shared<linux::TrayStatusBar>("Bench");
    auto item = bar->statusItemWithLength(StatusBar::variableLength);

    ScaledConfig config;
    config.count = static_cast<std::size_t>(state.range(0));
    {
        // The inner scope releases this reference to the manager before the item and bar are reset
        // below.
        auto manager = std::make_shared<KestrumManager<ScaledConfig>>(item, config);
        manager->start();
        // Runs the work queued so far, so that start-up is not charged to the first timed
        // iteration.
        executor->runAll();
        for (auto _ : state) {
            manager->rebuildMenu();
            // Dispatches whatever is ready without blocking, so main-loop work caused by the
            // rebuild counts towards its time.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
        // Read after the timed loop, so the count costs nothing in the result.
        state.counters["items"] = static_cast<double>(countItems(*item->menu()));
    }
    hotkeyManagerInstance().reset();
    item.reset();
    bar.reset();
    g_object_unref(session);
}

BENCHMARK(BM_MenuRebuild)->Arg(25)->Arg(1000)->Arg(9999)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
