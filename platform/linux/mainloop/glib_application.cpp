// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mainloop/glib_application.h"

#include <glib-unix.h>
#include <signal.h>

namespace kestrum::linux {
namespace {

gboolean quitOnSignal(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_CONTINUE;
}

gboolean finishLaunching(gpointer data) {
    auto* app = static_cast<GLibApplication*>(data);
    if (auto delegate = app->delegate()) delegate->applicationDidFinishLaunching();
    return G_SOURCE_REMOVE;
}

}  // namespace

GLibApplication::GLibApplication() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GLibApplication::~GLibApplication() {
    g_main_loop_unref(loop_);
}

void GLibApplication::run() {
    // A closed terminal or a session manager's hang-up ends the process as a request to
    // quit does: through the loop, so settings still pending reach the disk.
    guint watches[] = {g_unix_signal_add(SIGINT, quitOnSignal, loop_),
                       g_unix_signal_add(SIGTERM, quitOnSignal, loop_),
                       g_unix_signal_add(SIGHUP, quitOnSignal, loop_)};
    g_idle_add_full(G_PRIORITY_HIGH, finishLaunching, this, nullptr);
    g_main_loop_run(loop_);
    for (guint watch : watches) g_source_remove(watch);
}

void GLibApplication::terminate() {
    g_main_loop_quit(loop_);
}

}  // namespace kestrum::linux
