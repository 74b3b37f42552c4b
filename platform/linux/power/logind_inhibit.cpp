// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/power/logind_inhibit.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace kestrum::linux {
namespace {

using InhibitDone = std::function<bool(int fd, const std::string& error)>;

// The descriptor the reply carries, duplicated for the caller; the reply's own copy goes
// with the list.
int replyDescriptor(GVariant* reply, GUnixFDList* descriptors, GError** error) {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    // The reply's "h" value is an index into the message's descriptor list, not a descriptor
    // itself. With one descriptor in the list, 0 is accepted and 1 is refused.
    if (!descriptors || index < 0 || index >= g_unix_fd_list_get_length(descriptors)) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "no descriptor in the answer");
        return -1;
    }
    return g_unix_fd_list_get(descriptors, index, error);
}

}  // namespace

// Returns at once. done moves to the heap as the call's user data; the reply callback takes it
// back, runs it exactly once, whether the call succeeded or failed, and frees it.
void logindInhibitIdle(GDBusConnection* systemBus, const std::string& who, const std::string& why,
                       InhibitDone done) {
    g_dbus_connection_call_with_unix_fd_list(
        systemBus, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<InhibitDone> done(static_cast<InhibitDone*>(data));
            GError* error = nullptr;
            GUnixFDList* descriptors = nullptr;
            GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(
                G_DBUS_CONNECTION(source), &descriptors, result, &error);
            // The descriptor must be duplicated before the list is released below, because the
            // list closes its own copies.
            int fd = reply ? replyDescriptor(reply, descriptors, &error) : -1;
            if (reply) g_variant_unref(reply);
            if (descriptors) g_object_unref(descriptors);
            // The message is copied into a string so that the error can be freed before done runs.
            std::string problem = fd < 0 ? (error ? error->message : "no answer") : "";
            g_clear_error(&error);
            // Closing a descriptor that done declined releases the lock; otherwise it would stay
            // held until the process ends.
            if (!(*done)(fd, problem) && fd >= 0) close(fd);
        },
        new InhibitDone(std::move(done)));
}

}  // namespace kestrum::linux
