// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/gio/glib_handles.h"

#include <glib-unix.h>

namespace kestrum::linux {

// Ties GLib sources and GDBus registrations to the lifetime of handles. The factories configure a
// source fully, then pass it to attach, whose handle keeps the creation reference while the
// context holds its own. Reset, also reached from the destructor and move assignment, destroys the
// source and drops that reference. A null source gives an empty handle.
SourceHandle SourceHandle::attach(GSource* source, GMainContext* context) {
    SourceHandle handle;
    if (!source) return handle;
    g_source_attach(source, context);
    handle.source_ = source;
    return handle;
}

SourceHandle SourceHandle::idle(int priority, GSourceFunc function, gpointer data,
                                GDestroyNotify destroy) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(source, function, data, destroy);
    return attach(source);
}

SourceHandle SourceHandle::timeout(guint milliseconds, int priority, GSourceFunc function,
                                   gpointer data, GDestroyNotify destroy) {
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_priority(source, priority);
    g_source_set_callback(source, function, data, destroy);
    return attach(source);
}

SourceHandle SourceHandle::unixSignal(int signal, GSourceFunc function, gpointer data) {
    GSource* source = g_unix_signal_source_new(signal);
    g_source_set_callback(source, function, data, nullptr);
    return attach(source);
}

SourceHandle& SourceHandle::operator=(SourceHandle&& other) noexcept {
    if (this != &other) {
        // Without this, the source held so far would stay attached with nothing left to remove it.
        reset();
        source_ = std::exchange(other.source_, nullptr);
    }
    return *this;
}

void SourceHandle::reset() {
    // The member is cleared first because destroying the source can run its destroy notify, which
    // then finds the handle already empty.
    GSource* source = std::exchange(source_, nullptr);
    if (!source) return;
    // Destroying a source that already removed itself does nothing.
    g_source_destroy(source);
    g_source_unref(source);
}

bool SourceHandle::active() const {
    // The held reference keeps this pointer valid even after the source has removed itself.
    return source_ && !g_source_is_destroyed(source_);
}

namespace handle_release {

void unregisterObject(GDBusConnection* connection, guint id) {
    g_dbus_connection_unregister_object(connection, id);
    // Balances the reference taken in the handle's constructor, and comes last because
    // unregistering needs the connection.
    g_object_unref(connection);
}

void unsubscribeSignal(GDBusConnection* connection, guint id) {
    g_dbus_connection_signal_unsubscribe(connection, id);
    g_object_unref(connection);
}

}  // namespace handle_release

}  // namespace kestrum::linux
