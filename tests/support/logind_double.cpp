// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/logind_double.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"

namespace kestrum::testing {
namespace {

// Hands out inhibitor locks as pipes: an Inhibit call is answered with the write end of a new
// pipe, and a Watch keeps the read end with what was asked. When the last copy of the write end is
// closed, by choice or because its process died, the main context runs the Watch's callback and
// the lock is marked released. Watches stay listed until the double is destroyed, so locks() shows
// released locks too, while held() leaves them out.
constexpr const char* introspection = R"(
<node>
  <interface name='org.freedesktop.login1.Manager'>
    <method name='Inhibit'>
      <arg type='s' name='what' direction='in'/><arg type='s' name='who' direction='in'/>
      <arg type='s' name='why' direction='in'/><arg type='s' name='mode' direction='in'/>
      <arg type='h' name='pipe_fd' direction='out'/>
    </method>
  </interface>
</node>
)";

}  // namespace

// GLib holds this object's address while the source is alive, so a Watch lives behind a unique_ptr
// and does not move when watches_ grows.
struct LogindDouble::Watch {
    Lock lock;
    int readEnd = -1;
    guint source = 0;

    ~Watch() {
        if (source) g_source_remove(source);
        if (readEnd >= 0) close(readEnd);
    }

    // Nothing is ever written: readiness is the end of every writer.
    static gboolean onReadable(gint, GIOCondition, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        char byte;
        if (read(watch->readEnd, &byte, 1) > 0) return G_SOURCE_CONTINUE;
        watch->lock.released = true;
        // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared to keep the
        // destructor from removing it again.
        watch->source = 0;
        return G_SOURCE_REMOVE;
    }
};

LogindDouble::LogindDouble(const std::string& busAddress)
    : connection_(openBusConnection(busAddress)),
      node_(g_dbus_node_info_new_for_xml(introspection, nullptr)) {
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    registrationId_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/login1",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
}

LogindDouble::~LogindDouble() {
    watches_.clear();
    if (ownerId_) g_bus_unown_name(ownerId_);
    g_dbus_connection_unregister_object(connection_, registrationId_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

bool LogindDouble::start() {
    ownerId_ = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
            static_cast<LogindDouble*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    return spinUntil([this] { return owned_; });
}

std::vector<LogindDouble::Lock> LogindDouble::locks() const {
    std::vector<Lock> out;
    for (const auto& watch : watches_) out.push_back(watch->lock);
    return out;
}

int LogindDouble::held() const {
    int count = 0;
    for (const auto& watch : watches_) count += watch->lock.released ? 0 : 1;
    return count;
}

void LogindDouble::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant* parameters,
                                GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<LogindDouble*>(data);
    auto watch = std::make_unique<Watch>();
    const char *what, *who, *why, *mode;
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    watch->lock = {what, who, why, mode};
    int ends[2];
    // Close-on-exec matters here: a program started by the test could otherwise inherit the write
    // end, and the lock would look held after its release. On failure the Watch has neither source
    // nor descriptor yet, and no lock is listed.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        g_dbus_method_invocation_return_error_literal(invocation, G_IO_ERROR, G_IO_ERROR_FAILED,
                                                      "no pipe");
        return;
    }
    watch->readEnd = ends[0];
    watch->source = g_unix_fd_add(ends[0], GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                  &Watch::onReadable, watch.get());
    GUnixFDList* handed = g_unix_fd_list_new();
    g_unix_fd_list_append(handed, ends[1], nullptr);
    // The list took its own duplicate, so this copy is closed; left open, it would keep the read
    // end from ever seeing the end.
    close(ends[1]);
    // The 0 is the descriptor's position in the list, not a descriptor number.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0),
                                                            handed);
    g_object_unref(handed);
    self->watches_.push_back(std::move(watch));
}

}  // namespace kestrum::testing
