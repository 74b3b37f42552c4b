// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one menu rebuild as a radio player does it on every state change: build the
// whole menu model and install it on the tray item (matched against the exported tree,
// only what changed sent). Runs on a private session bus.
//
// BM_StateChangeExport: main-loop time of exporting one state change (the playing
// channel moves on; the models are built beforehand) and the items it touches.
// BM_StateChangeRebuildAndExport: the same with the model built each time.
// BM_FullExport: a whole new tree exported, for linearity (1,000 vs 25 channels).
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <memory>
#include <vector>

#include "core/shell/app_identity.h"
#include "platform/linux/tray/dbusmenu_export.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "tests/support/desktop_env.h"
#include "tests/support/tray_menu_shape.h"

namespace {

using namespace kestrum;

struct IgnoringTarget : MenuTarget {
    void performAction(std::string_view, MenuItem&) override {}
};

std::size_t countItems(const Menu& menu) {
    std::size_t count = 0;
    for (const auto& item : menu.itemArray()) {
        count += 1 + (item->submenu() ? countItems(*item->submenu()) : 0);
    }
    return count;
}

void drainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void BM_MenuModelOnly(benchmark::State& state) {
    auto target = std::make_shared<IgnoringTarget>();
    int channels = static_cast<int>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        auto menu = testing::radioMenuShape(channels, target, round++ % channels);
        benchmark::DoNotOptimize(menu);
    }
}

void BM_MenuRebuildAndInstall(benchmark::State& state) {
    linux::TrayStatusBar bar("Bench");
    auto item = bar.statusItemWithLength(StatusBar::variableLength);
    auto target = std::make_shared<IgnoringTarget>();
    int channels = static_cast<int>(state.range(0));
    int round = 0;
    drainMainContext();
    for (auto _ : state) {
        item->setMenu(testing::radioMenuShape(channels, target, round++ % channels));
        drainMainContext();  // the layout update goes out from the main loop
    }
    state.counters["items"] = static_cast<double>(countItems(*item->menu()));
}

GDBusConnection* sessionBus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

void BM_StateChangeExport(benchmark::State& state) {
    auto target = std::make_shared<IgnoringTarget>();
    int channels = static_cast<int>(state.range(0));
    linux::DbusmenuExport exporter(sessionBus(), "/MenuBar/StateChange");
    std::vector<std::shared_ptr<Menu>> menus;
    for (int k = 0; k < 8; ++k) menus.push_back(testing::radioMenuShape(channels, target, k));
    exporter.install(menus[0]);
    exporter.flush();
    drainMainContext();
    std::size_t touched = 0, changes = 0, layoutChanges = 0;
    int round = 0;
    for (auto _ : state) {
        exporter.install(menus[static_cast<std::size_t>(++round % 8)]);
        drainMainContext();  // the export runs from the main loop, as in the player
        touched += exporter.stats().itemsTouched;
        layoutChanges += exporter.stats().layoutChanged ? 1 : 0;
        ++changes;
    }
    state.counters["items"] = static_cast<double>(countItems(*menus[0]));
    state.counters["touched"] = static_cast<double>(touched) / static_cast<double>(changes);
    state.counters["layouts"] = static_cast<double>(layoutChanges);
}

void BM_StateChangeRebuildAndExport(benchmark::State& state) {
    auto target = std::make_shared<IgnoringTarget>();
    int channels = static_cast<int>(state.range(0));
    linux::DbusmenuExport exporter(sessionBus(), "/MenuBar/Rebuild");
    exporter.install(testing::radioMenuShape(channels, target, 0));
    exporter.flush();
    drainMainContext();
    int round = 0;
    for (auto _ : state) {
        exporter.install(testing::radioMenuShape(channels, target, ++round % channels));
        drainMainContext();
    }
}

void BM_FullExport(benchmark::State& state) {
    auto target = std::make_shared<IgnoringTarget>();
    int channels = static_cast<int>(state.range(0));
    auto menu = testing::radioMenuShape(channels, target, 0);
    for (auto _ : state) {
        linux::DbusmenuExport exporter(sessionBus(), "/MenuBar/Full");
        exporter.install(menu);
        exporter.flush();
        drainMainContext();
    }
    state.counters["items"] = static_cast<double>(countItems(*menu));
}

BENCHMARK(BM_StateChangeExport)->Arg(25)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateChangeRebuildAndExport)->Arg(25)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullExport)->Arg(25)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuModelOnly)->Arg(25)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuRebuildAndInstall)->Arg(25)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    testing::PrivateSessionBus bus;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return 1;
    g_dbus_connection_set_exit_on_close(session, FALSE);
    Service<AppIdentity>::install(
        std::make_shared<AppIdentity>(AppIdentity{"cz.pelio.Bench", "bench", ""}));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_object_unref(session);
    return 0;
}
