// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/x11_event_source.h"

#include <glib.h>

#include <utility>

namespace kestrum::linux {

// Ties an Xlib connection to GLib's main loop through a custom GSource. Before the loop sleeps,
// prepare flushes output and looks at Xlib's queue; after polling, check looks at the queue again
// and then the socket. If either finds events, dispatch runs the callback, which has to drain them
// or it is called again at once.
struct X11EventSource::Source {
    GSource base;
    Display* display;
    gpointer socketTag;
    std::function<void()>* readEvents;
};

X11EventSource::X11EventSource(Display* display, const char* name,
                               std::function<void()> readEvents) {
    static GSourceFuncs functions = {
        [](GSource* base, gint* timeout) -> gboolean {
            *timeout = -1;
            Display* display = reinterpret_cast<Source*>(base)->display;
            // Requests still buffered would otherwise wait while the loop sleeps.
            XFlush(display);
            return XEventsQueued(display, QueuedAlready) > 0;
        },
        [](GSource* base) -> gboolean {
            auto* source = reinterpret_cast<Source*>(base);
            if (XEventsQueued(source->display, QueuedAlready) > 0) return TRUE;
            return g_source_query_unix_fd(base, source->socketTag) != 0 &&
                   XPending(source->display) > 0;
        },
        [](GSource* base, GSourceFunc, gpointer) -> gboolean {
            (*reinterpret_cast<Source*>(base)->readEvents)();
            return G_SOURCE_CONTINUE;
        },
        [](GSource* base) { delete reinterpret_cast<Source*>(base)->readEvents; },
        nullptr,
        nullptr};
    source_ = reinterpret_cast<Source*>(g_source_new(&functions, sizeof(Source)));
    source_->display = display;
    // g_source_new hands out zeroed memory and runs no constructors, hence a heap-allocated
    // function, which the finalizer deletes.
    source_->readEvents = new std::function<void()>(std::move(readEvents));
    source_->socketTag = g_source_add_unix_fd(&source_->base, ConnectionNumber(display),
                                              GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_name(&source_->base, name);
    g_source_attach(&source_->base, nullptr);
}

X11EventSource::~X11EventSource() {
    // Destroying detaches the source from the context; unref then drops the creator's reference.
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
}

}  // namespace kestrum::linux
