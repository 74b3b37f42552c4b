// Cost of one menu rebuild as a radio player does it on every state change: build the
// whole menu model and install it on the tray item (a new dbusmenu tree, the old one
// freed, the layout update sent). Runs on a private session bus.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <memory>

#include "core/shell/app_identity.h"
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
