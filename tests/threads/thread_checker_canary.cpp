// SPDX-License-Identifier: GPL-3.0-or-later
// A deliberate race that the thread checker must report, and its twin without the race
// that it must not: a background task writes a number that a main-loop callback then
// writes too. With "race" the callback runs once the task has said, through a relaxed
// flag that orders nothing, that it wrote; with "handed-over" the task's result comes back
// the way the program's work comes back, through MainThreadReturn. If the checker's
// suppressions hid what passes through the main loop and the pool, "race" would run
// clean, and the thread-checked test run fails on that.
#include <glib.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "core/shell/dispatch.h"
#include "platform/linux/mainloop/glib_dispatcher.h"

using namespace kestrum;

namespace {

int shared = 0;
std::atomic<bool> written{false};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "race" && mode != "handed-over") {
        std::fprintf(stderr, "usage: %s race|handed-over\n", argv[0]);
        return 2;
    }
    auto dispatcher = std::make_shared<linux::GLibDispatcher>();
    Service<Dispatcher>::install(dispatcher);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto finish = [loop] {
        shared = 3;
        g_main_loop_quit(loop);
    };
    if (mode == "race") {
        runInBackground([] {
            shared = 2;
            written.store(true, std::memory_order_relaxed);
        });
        runOnMain([finish] {
            while (!written.load(std::memory_order_relaxed)) g_usleep(1000);
            finish();
        });
    } else {
        runInBackground([finish, back = MainThreadReturn()]() mutable {
            shared = 2;
            back.post(finish);
        });
    }
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    dispatcher->shutDown();
    Service<Dispatcher>::install(nullptr);
    std::printf("shared = %d\n", shared);
    return 0;
}
