// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mainloop/glib_application.h"

#include <signal.h>

#include "platform/linux/gio/glib_handles.h"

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
    SourceHandle watches[] = {SourceHandle::unixSignal(SIGINT, quitOnSignal, loop_),
                              SourceHandle::unixSignal(SIGTERM, quitOnSignal, loop_),
                              SourceHandle::unixSignal(SIGHUP, quitOnSignal, loop_)};
    g_idle_add_full(G_PRIORITY_HIGH, finishLaunching, this, nullptr);
    g_main_loop_run(loop_);
}

void GLibApplication::terminate() {
    g_main_loop_quit(loop_);
}

}  // namespace kestrum::linux
