// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/status_notifier_watcher_double.h"

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"

namespace kestrum::testing {
namespace {

// Plays the tray watcher on a private bus connection. The constructor exports the object, start()
// and stop() take and give up the well-known name, and the two static callbacks serve method calls
// and property reads, reaching the instance through the user data pointer. Registrations stay
// recorded across stop() and start(), so a test sees those from before and after a restart in one
// list.
constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before it calls the handlers, so they can
// rely on the argument types declared here.
constexpr const char* introspection = R"(
<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
    <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
  </interface>
</node>
)";

}  // namespace

StatusNotifierWatcherDouble::StatusNotifierWatcherDouble(const std::string& busAddress)
    : connection_(openBusConnection(busAddress)),
      node_(g_dbus_node_info_new_for_xml(introspection, nullptr)) {
    static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
    // The object is exported before start() asks for the name, so a client that sees the name
    // appear can call it at once.
    registrationId_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
}

// The name and the object go first, while the connection both depend on is still open;
// unregistering also ends the callbacks that hold this pointer.
StatusNotifierWatcherDouble::~StatusNotifierWatcherDouble() {
    if (ownerId_) g_bus_unown_name(ownerId_);
    g_dbus_connection_unregister_object(connection_, registrationId_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

// Owning a name is asynchronous: the callback sets owned_ once the bus grants it, and the wait
// reports whether that happened in time. A repeated call makes no second request and returns the
// current state.
bool StatusNotifierWatcherDouble::start() {
    if (ownerId_) return owned_;
    owned_ = false;
    ownerId_ = g_bus_own_name_on_connection(
        connection_, watcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
            static_cast<StatusNotifierWatcherDouble*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    return spinUntil([this] { return owned_; });
}

bool StatusNotifierWatcherDouble::stop() {
    if (ownerId_) g_bus_unown_name(ownerId_);
    // Zero marks that no request is held, so a later start() asks anew and the destructor does not
    // release the same id twice.
    ownerId_ = 0;
    owned_ = false;
    // Success is judged by asking the bus, not by owned_, which was just cleared here.
    return spinUntil([this] { return !busNameHasOwner(connection_, watcherName); });
}

void StatusNotifierWatcherDouble::onMethodCall(GDBusConnection* connection, const char* sender,
                                               const char*, const char*, const char* method,
                                               GVariant* parameters,
                                               GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<StatusNotifierWatcherDouble*>(self);
    const char* service = nullptr;
    // Both declared methods take one string, so it is unpacked before the method is told apart.
    // The & borrows it from parameters: it must not be freed, and the registration keeps its own
    // copy.
    g_variant_get(parameters, "(&s)", &service);
    if (g_str_equal(method, "RegisterStatusNotifierItem")) {
        watcher->registrations_.push_back({service, sender});
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", watcherName,
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service),
                                      nullptr);
    }
    // Host registrations are answered too, but neither recorded nor announced. A null value is the
    // empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierWatcherDouble::onGetProperty(GDBusConnection*, const char*, const char*,
                                                     const char*, const char* property, GError**,
                                                     gpointer self) {
    auto* watcher = static_cast<StatusNotifierWatcherDouble*>(self);
    if (g_str_equal(property, "RegisteredStatusNotifierItems")) {
        GVariantBuilder items;
        // The explicit array type lets the builder give a valid empty list when nothing has
        // registered.
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& r : watcher->registrations_) {
            g_variant_builder_add(&items, "s", r.service.c_str());
        }
        return g_variant_builder_end(&items);
    }
    if (g_str_equal(property, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
    // Of the declared properties only ProtocolVersion gets here.
    return g_variant_new_int32(0);
}

}  // namespace kestrum::testing
