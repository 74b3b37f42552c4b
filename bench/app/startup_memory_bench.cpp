// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of pelio-menu, from exec until its tray item is registered and its full
// channel menu can be read, and its memory (PSS) once idle. Runs the real binary on a
// private bus with a watcher, as a panel would see it.
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/dbusmenu_reader.h"
#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/support/status_notifier_watcher_double.h"

using namespace kestrum::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the proportional set size in KiB, where shared pages are divided among the processes
// that map them, or -1 if the file cannot be read or has no such entry.
long pssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        // Skips the rest of the line, so the next read starts at a new line's first word.
        in.ignore(4096, '\n');
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    PrivateSessionBus bus;
    XvfbDisplay display;
    TemporaryDirectory config;
    GDBusConnection* panel = openBusConnection(bus.address());
    std::vector<double> startups;
    long pss = -1;
    for (int run = 0; run < runs; ++run) {
        // A new watcher for each run starts with no registrations, so an earlier run's item cannot
        // satisfy the wait below.
        StatusNotifierWatcherDouble watcher(bus.address());
        if (!watcher.start()) return 1;
        // Taken before the child is created, so launching the process is part of the measured
        // time.
        auto started = Clock::now();
        ChildProcess app({std::string(KESTRUM_BUILD_DIR) + "/bin/pelio-menu"},
                         {"LANGUAGE=en", "XDG_CONFIG_HOME=" + config.path()});
        bool ready = spinUntil(
            [&] {
                // Must come first, because back() on an empty list is undefined.
                if (watcher.registrations().empty()) return false;
                auto layout =
                    readDbusmenuLayout(panel, watcher.registrations().back().service, "/MenuBar/1");
                // Zlín is the last row of the channel table, so finding it shows that the menu is
                // filled to the end, not just registered.
                return layout && layout->root.find("Zlín") != nullptr;
            },
            std::chrono::seconds(20));
        if (!ready) {
            std::fprintf(stderr, "pelio-menu did not come up\n");
            return 1;
        }
        startups.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        // Memory is read in the last run only, after three seconds for start-up work to settle and
        // before the process is terminated.
        if (run == runs - 1) {
            spinFor(std::chrono::seconds(3));
            pss = pssKiB(app.pid());
        }
        app.terminate();
    }
    std::sort(startups.begin(), startups.end());
    std::printf(
        "start-up to a full menu: median %.1f ms, best %.1f ms, worst %.1f ms (%d runs; target < "
        "100 ms)\n",
        startups[startups.size() / 2], startups.front(), startups.back(), runs);
    // Converts KiB to MiB, so 32256 KiB prints as 31.5.
    std::printf(
        "idle memory: %.1f MiB PSS (target <= 31.5 MiB, half a GTK-based player's 63 MiB)\n",
        pss / 1024.0);
    g_object_unref(panel);
    return 0;
}
