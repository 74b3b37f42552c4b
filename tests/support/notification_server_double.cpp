// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/notification_server_double.h"

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"

namespace kestrum::testing {
namespace {

// Plays a notification server on a bus: it exports one object, answers two methods and keeps what
// each Notify call carried. The constructor connects and registers the object and start() claims
// the well-known name afterwards, so a client that finds the name finds the object too. Calls
// arrive at onMethodCall, which appends to received_ and replies with an id. The XML here tells
// GDBus which methods and argument types to let through to that handler.
constexpr const char* introspection = R"(
<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
      <arg type='u' direction='out'/>
    </method>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
  </interface>
</node>
)";

}  // namespace

NotificationServerDouble::NotificationServerDouble(const std::string& busAddress)
    : connection_(openBusConnection(busAddress)),
      node_(g_dbus_node_info_new_for_xml(introspection, nullptr)) {
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    registrationId_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
}

// Gives up the name first, so clients stop finding the server, and unregisters the object before
// this instance, the callback's user data, is gone.
NotificationServerDouble::~NotificationServerDouble() {
    if (ownerId_) g_bus_unown_name(ownerId_);
    g_dbus_connection_unregister_object(connection_, registrationId_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

bool NotificationServerDouble::start() {
    // A second call reports the first attempt's outcome instead of asking for the name twice.
    if (ownerId_) return owned_;
    ownerId_ = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
            static_cast<NotificationServerDouble*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    return spinUntil([this] { return owned_; });
}

void NotificationServerDouble::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                            const char* method, GVariant* parameters,
                                            GDBusMethodInvocation* invocation, gpointer self) {
    auto* server = static_cast<NotificationServerDouble*>(self);
    if (g_str_equal(method, "GetCapabilities")) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(['body'],)"));
        return;
    }
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    // The & forms borrow strings from parameters; push_back below copies them into std::string
    // members.
    g_variant_get_child(parameters, 0, "&s", &app);
    g_variant_get_child(parameters, 1, "u", &replaces);
    g_variant_get_child(parameters, 2, "&s", &icon);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    gboolean transient = FALSE;
    GVariant* hints = g_variant_get_child_value(parameters, 6);
    // Leaves transient FALSE when the hint is absent or not a boolean.
    g_variant_lookup(hints, "transient", "b", &transient);
    g_variant_unref(hints);
    // A replacement keeps its id and leaves the counter alone: calls with replaces 0, 1, 0 are
    // answered 1, 1, 2, and received_ gets three entries.
    unsigned id = replaces ? replaces : ++server->lastId_;
    server->received_.push_back({app, summary, body, replaces, icon, transient != FALSE, id});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
}

}  // namespace kestrum::testing
