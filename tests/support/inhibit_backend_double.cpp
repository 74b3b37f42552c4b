// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/inhibit_backend_double.h"

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"

namespace kestrum::testing {
namespace {

// Serves the Inhibit and Request interfaces over GDBus and records the calls it accepts. An
// Inhibit call reaches onMethodCall, which appends a record and registers a Request object at the
// handle the caller named; a later Close on that object marks the record closed, and active()
// counts those still open. Calls and name ownership arrive as main-context callbacks, so nothing
// is recorded unless that context runs.
constexpr const char* implPath = "/org/freedesktop/portal/desktop";

constexpr const char* introspection = R"(
<node>
  <interface name='org.freedesktop.impl.portal.Inhibit'>
    <method name='Inhibit'>
      <arg type='o' name='handle' direction='in'/><arg type='s' name='app_id' direction='in'/>
      <arg type='s' name='window' direction='in'/><arg type='u' name='flags' direction='in'/>
      <arg type='a{sv}' name='options' direction='in'/>
    </method>
    <property name='version' type='u' access='read'/>
  </interface>
  <interface name='org.freedesktop.impl.portal.Request'>
    <method name='Close'/>
  </interface>
</node>
)";

// Version is the one property in the introspection, so the getter answers 3 without looking at the
// property name.
GVariant* versionThree(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GError**, gpointer) {
    return g_variant_new_uint32(3);
}

// Ties a Request object to its record by index, since growth of inhibitions_ may move the records
// and leave a pointer dangling. Records are never erased, so the index stays right.
struct Closing {
    InhibitBackendDouble* backend;
    std::size_t index;
};

}  // namespace

InhibitBackendDouble::InhibitBackendDouble(const std::string& busAddress)
    : connection_(openBusConnection(busAddress)),
      node_(g_dbus_node_info_new_for_xml(introspection, nullptr)) {
    static const GDBusInterfaceVTable vtable = {onMethodCall, versionThree, nullptr, {}};
    registrationId_ = g_dbus_connection_register_object(connection_, implPath, node_->interfaces[0],
                                                        &vtable, this, nullptr, nullptr);
}

InhibitBackendDouble::~InhibitBackendDouble() {
    if (ownerId_) g_bus_unown_name(ownerId_);
    // Request objects stay registered after Close, so they are all removed here, which also
    // deletes their Closing data.
    for (guint id : requestObjects_) g_dbus_connection_unregister_object(connection_, id);
    g_dbus_connection_unregister_object(connection_, registrationId_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

bool InhibitBackendDouble::start() {
    ownerId_ = g_bus_own_name_on_connection(
        connection_, busName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
            static_cast<InhibitBackendDouble*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    return spinUntil([this] { return owned_; });
}

int InhibitBackendDouble::active() const {
    int count = 0;
    for (const auto& inhibition : inhibitions_) count += inhibition.closed ? 0 : 1;
    return count;
}

void InhibitBackendDouble::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                        const char*, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<InhibitBackendDouble*>(data);
    // A refused call leaves no record and no Request object, so neither inhibitions() nor active()
    // shows it.
    if (self->refuse) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "no power management");
        return;
    }
    const char* handle = nullptr;
    guint32 flags = 0;
    GVariant* options = nullptr;
    // The handle is borrowed from parameters, while the options are a new reference to release.
    // The reason is borrowed from the options in turn, so the record must copy it before the
    // unref. A missing reason stays empty.
    g_variant_get(parameters, "(&o&s&su@a{sv})", &handle, nullptr, nullptr, &flags, &options);
    const char* reason = "";
    g_variant_lookup(options, "reason", "&s", &reason);
    self->inhibitions_.push_back({handle, flags, reason, false});
    g_variant_unref(options);
    // The frontend calls Close here when the application closes its request or leaves.
    static const GDBusInterfaceVTable requestVtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
            auto* closing = static_cast<Closing*>(data);
            closing->backend->inhibitions_[closing->index].closed = true;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The record is already in place, so size() - 1 is its index: the third inhibition gets 2. The
    // reply goes out last, when the handle can already take a Close.
    self->requestObjects_.push_back(g_dbus_connection_register_object(
        self->connection_, handle, self->node_->interfaces[1], &requestVtable,
        new Closing{self, self->inhibitions_.size() - 1},
        [](gpointer data) { delete static_cast<Closing*>(data); }, nullptr));
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace kestrum::testing
