// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/global_shortcuts_backend_double.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"

namespace kestrum::testing {
namespace {

// Plays the desktop's side of the global shortcuts portal on a test bus and starts a portal
// frontend that is configured to use it. The double exports its object when built and takes its
// bus name in start(); calls then reach onMethodCall(), which records sessions and bindings and
// answers as the test's switches say. press() and announceTriggers() send signals for the newest
// session, so they do nothing until one has been created. PortalFrontend writes its backend
// descriptions to a temporary folder before the process starts and removes them after it ends.
constexpr const char* implInterface = "org.freedesktop.impl.portal.GlobalShortcuts";
constexpr const char* implPath = "/org/freedesktop/portal/desktop";

// The order of the interfaces matters: the constructor exports the first as the main object, and
// each accepted session is exported with the second.
constexpr const char* introspection = R"(
<node>
  <interface name='org.freedesktop.impl.portal.GlobalShortcuts'>
    <method name='CreateSession'>
      <arg type='o' name='handle' direction='in'/><arg type='o' name='session_handle' direction='in'/>
      <arg type='s' name='app_id' direction='in'/><arg type='a{sv}' name='options' direction='in'/>
      <arg type='u' name='response' direction='out'/><arg type='a{sv}' name='results' direction='out'/>
    </method>
    <method name='BindShortcuts'>
      <arg type='o' name='handle' direction='in'/><arg type='o' name='session_handle' direction='in'/>
      <arg type='a(sa{sv})' name='shortcuts' direction='in'/><arg type='s' name='parent_window' direction='in'/>
      <arg type='a{sv}' name='options' direction='in'/>
      <arg type='u' name='response' direction='out'/><arg type='a{sv}' name='results' direction='out'/>
    </method>
    <method name='ListShortcuts'>
      <arg type='o' name='handle' direction='in'/><arg type='o' name='session_handle' direction='in'/>
      <arg type='u' name='response' direction='out'/><arg type='a{sv}' name='results' direction='out'/>
    </method>
    <signal name='Activated'>
      <arg type='o' name='session_handle'/><arg type='s' name='shortcut_id'/>
      <arg type='t' name='timestamp'/><arg type='a{sv}' name='options'/>
    </signal>
    <signal name='Deactivated'>
      <arg type='o' name='session_handle'/><arg type='s' name='shortcut_id'/>
      <arg type='t' name='timestamp'/><arg type='a{sv}' name='options'/>
    </signal>
    <signal name='ShortcutsChanged'>
      <arg type='o' name='session_handle'/><arg type='a(sa{sv})' name='shortcuts'/>
    </signal>
    <property name='version' type='u' access='read'/>
  </interface>
  <interface name='org.freedesktop.impl.portal.Session'>
    <method name='Close'/>
    <signal name='Closed'/>
    <property name='version' type='u' access='read'/>
  </interface>
</node>
)";

// Answers property reads for the main object and the session objects alike. The name isn't
// checked, because version is the only property either interface declares.
GVariant* versionOne(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                     gpointer) {
    return g_variant_new_uint32(1);
}

// A missing key and a value that isn't a string both give an empty string. The looked-up text is
// borrowed from the dictionary and copied into the result.
std::string text(GVariant* dict, const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(dict, key, "&s", &value) ? value : "";
}

// "CTRL+ALT+1" as a desktop would show it: "Ctrl+Alt+1".
std::string shownTrigger(const std::string& preferred) {
    std::string shown;
    bool wordStart = true;
    for (char c : preferred) {
        // In "CTRL+ALT+1" the C is kept, TRL becomes "trl", and the plus makes the A a word start
        // again. A word's first letter is kept, not raised, so "ctrl" would stay "ctrl".
        shown += wordStart ? c : char(std::tolower(static_cast<unsigned char>(c)));
        wordStart = c == '+';
    }
    return shown;
}

}  // namespace

GlobalShortcutsBackendDouble::GlobalShortcutsBackendDouble(const std::string& busAddress)
    : connection_(openBusConnection(busAddress)),
      node_(g_dbus_node_info_new_for_xml(introspection, nullptr)) {
    static const GDBusInterfaceVTable vtable = {onMethodCall, versionOne, nullptr, {}};
    // Exported before start() asks for the name, so whoever sees the name appear finds the object
    // already there.
    registrationId_ = g_dbus_connection_register_object(connection_, implPath, node_->interfaces[0],
                                                        &vtable, this, nullptr, nullptr);
}

// Gives up the name first, so no new calls are directed here by it, then withdraws the objects
// while the connection is still open. The owner id is zero if start() was never called.
GlobalShortcutsBackendDouble::~GlobalShortcutsBackendDouble() {
    if (ownerId_) g_bus_unown_name(ownerId_);
    for (guint id : sessionObjects_) g_dbus_connection_unregister_object(connection_, id);
    g_dbus_connection_unregister_object(connection_, registrationId_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

// The name is granted through a callback from the main context, so spinUntil() has to run for
// owned_ to change. False means the name wasn't gained in time.
bool GlobalShortcutsBackendDouble::start() {
    ownerId_ = g_bus_own_name_on_connection(
        connection_, busName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
            static_cast<GlobalShortcutsBackendDouble*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    return spinUntil([this] { return owned_; });
}

// Builds the list used in bind replies, list replies and change signals, so the three agree on how
// a shortcut looks. The result is floating, and the builder or g_variant_new() it is handed to
// takes it over.
GVariant* GlobalShortcutsBackendDouble::shortcutList(const std::vector<Shortcut>& shortcuts) const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& shortcut : shortcuts) {
        auto chosen = chosenTriggers.find(shortcut.id);
        // A trigger the test has chosen for this id wins; otherwise the preferred one is shown, so
        // "CTRL+ALT+1" comes back as "Ctrl+Alt+1".
        std::string trigger = chosen != chosenTriggers.end()
                                  ? chosen->second
                                  : shownTrigger(shortcut.preferredTrigger);
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description",
                              g_variant_new_string(shortcut.description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "trigger_description",
                              g_variant_new_string(trigger.c_str()));
        // Adding the inner builder ends and consumes it, which is why each shortcut initialises a
        // new one.
        g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
    }
    return g_variant_builder_end(&list);
}

// Answers every method of the main interface. Except for a held session, each path falls through
// to the single reply at the end, where response 0 means success.
void GlobalShortcutsBackendDouble::onMethodCall(GDBusConnection*, const char*, const char*,
                                                const char*, const char* method,
                                                GVariant* parameters,
                                                GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GlobalShortcutsBackendDouble*>(data);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    guint32 response = 0;
    if (g_str_equal(method, "CreateSession") && self->holdSession) {
        // The switch holds one call only. It must be off before answerSession() sends the same
        // call through here again, or that call would be held once more.
        self->holdSession = false;
        self->heldSession_ = invocation;
        // No reply will consume the builder on this path, so it is released by hand.
        g_variant_builder_clear(&results);
        return;
    }
    if (g_str_equal(method, "CreateSession")) {
        const char* session = nullptr;
        // Child 0 is the request handle and child 1 the session handle. The text is borrowed from
        // the parameters, and sessions_ stores a copy.
        g_variant_get_child(parameters, 1, "&o", &session);
        response = self->createResponse;
        // A refused session is neither recorded nor exported, so press() keeps using the previous
        // one, if there is one.
        if (response == 0) {
            self->sessions_.push_back(session);
            // The frontend closes the session here when the application does or leaves.
            static const GDBusInterfaceVTable sessionVtable = {
                [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                   GDBusMethodInvocation* invocation,
                   gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
                versionOne,
                nullptr,
                {}};
            // The handler only replies to Close and needs no data, so closing leaves sessions_
            // unchanged. The id is kept for the destructor to unregister.
            self->sessionObjects_.push_back(g_dbus_connection_register_object(
                self->connection_, session, self->node_->interfaces[1], &sessionVtable, nullptr,
                nullptr, nullptr));
        }
    } else if (g_str_equal(method, "BindShortcuts")) {
        GVariant* list = g_variant_get_child_value(parameters, 2);
        std::vector<Shortcut> shortcuts;
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* id = nullptr;
        GVariant* properties = nullptr;
        // The id is borrowed from the list, but the properties come as a new reference that each
        // pass has to release.
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            shortcuts.push_back(
                {id, text(properties, "description"), text(properties, "preferred_trigger")});
            g_variant_unref(properties);
        }
        g_variant_unref(list);
        // With bindOnce the first bind passes because bindings_ is still empty; later ones get
        // response 2, no shortcuts, and leave boundSession_ as it was. The check therefore has to
        // come before this attempt is recorded.
        if (self->bindOnce && !self->bindings_.empty()) {
            response = 2;
        } else {
            // With bindsNothing the bind still succeeds, but its list is empty, as if no shortcut
            // had been accepted.
            g_variant_builder_add(
                &results, "{sv}", "shortcuts",
                self->shortcutList(self->bindsNothing ? std::vector<Shortcut>{} : shortcuts));
            const char* session = nullptr;
            g_variant_get_child(parameters, 1, "&o", &session);
            self->boundSession_ = session;
        }
        // Refused attempts are recorded too, so the last entry is the latest request, not
        // necessarily the latest one granted.
        self->bindings_.push_back(shortcuts);
    } else if (g_str_equal(method, "ListShortcuts")) {
        ++self->listings_;
        const char* session = nullptr;
        g_variant_get_child(parameters, 1, "&o", &session);
        // With forgetsWithSession a binding is listed only for the session that made it: bound in
        // session A and listed from session B, it gives an empty list. Without the switch, any
        // session sees the latest binding.
        bool forgotten = self->forgetsWithSession && self->boundSession_ != session;
        bool listed = !self->bindings_.empty() && !self->bindsNothing && !forgotten;
        g_variant_builder_add(
            &results, "{sv}", "shortcuts",
            self->shortcutList(listed ? self->bindings_.back() : std::vector<Shortcut>{}));
    }
    // Consumes the results builder and the invocation, so neither may be used afterwards.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ua{sv})", response, &results));
}

// Replays the held call with its original parameters, so createResponse counts as it stands now,
// not as it was when the call came in. The pointer is cleared first because the reply uses up the
// invocation; a second call then finds nothing and returns.
void GlobalShortcutsBackendDouble::answerSession() {
    GDBusMethodInvocation* invocation = heldSession_;
    heldSession_ = nullptr;
    if (!invocation) return;
    onMethodCall(connection_, nullptr, nullptr, nullptr, "CreateSession",
                 g_dbus_method_invocation_get_parameters(invocation), invocation, this);
}

// Sends a full key stroke, pressed and then released, for the newest session. The id isn't
// compared with the bound shortcuts, so a test can also send one that was never bound.
void GlobalShortcutsBackendDouble::press(const std::string& shortcutId) {
    if (sessions_.empty()) return;
    for (const char* signal : {"Activated", "Deactivated"}) {
        g_dbus_connection_emit_signal(
            connection_, nullptr, implPath, implInterface, signal,
            g_variant_new("(ost@a{sv})", sessions_.back().c_str(), shortcutId.c_str(), guint64(0),
                          g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
            nullptr);
    }
}

// Sends the latest requested shortcuts with their triggers worked out again, so a test changes
// chosenTriggers first and then calls this.
void GlobalShortcutsBackendDouble::announceTriggers() {
    if (sessions_.empty() || bindings_.empty()) return;
    g_dbus_connection_emit_signal(
        connection_, nullptr, implPath, implInterface, "ShortcutsChanged",
        g_variant_new("(o@a(sa{sv}))", sessions_.back().c_str(), shortcutList(bindings_.back())),
        nullptr);
}

// Without global shortcuts the backend list is empty, and the frontend gets a folder with no
// descriptions in it.
PortalFrontend::PortalFrontend(bool withGlobalShortcuts)
    : PortalFrontend(
          withGlobalShortcuts
              ? std::vector<Backend>{{GlobalShortcutsBackendDouble::busName, implInterface}}
              : std::vector<Backend>{}) {}

PortalFrontend::PortalFrontend(const std::vector<Backend>& backends) {
    char pattern[] = "/tmp/kestrum-portals-XXXXXX";
    // mkdtemp() writes the generated name over the X characters, so the pattern has to be a
    // writable array.
    folder_ = mkdtemp(pattern);
    for (std::size_t k = 0; k < backends.size(); ++k) {
        // The first file is kestrumtest.portal, the next kestrumtest1.portal, so several backends
        // don't overwrite each other. UseIn matches the desktop name that start() sets. Each
        // stream closes at the end of its statement, so the files are complete before the process
        // starts.
        std::ofstream(folder_ + "/kestrumtest" + (k ? std::to_string(k) : "") + ".portal")
            << "[portal]\nDBusName=" << backends[k].busName
            << "\nInterfaces=" << backends[k].interface << ";\nUseIn=kestrumtest\n";
    }
}

PortalFrontend::~PortalFrontend() {
    // The process ends before its folder is removed. The error code form of remove_all() reports a
    // failure without throwing, which a destructor must not do.
    process_.terminate();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// The observer must be connected to the bus the frontend joins, because its name is looked for
// there. The folder variable directs the frontend to the descriptions written by the constructor.
// False means the name had no owner within 20 seconds.
bool PortalFrontend::start(GDBusConnection* observer) {
    process_ = ChildProcess({program, "--replace"}, {"XDG_DESKTOP_PORTAL_DIR=" + folder_,
                                                     "XDG_CURRENT_DESKTOP=kestrumtest"});
    return spinUntil([&] { return busNameHasOwner(observer, "org.freedesktop.portal.Desktop"); },
                     std::chrono::seconds(20));
}

}  // namespace kestrum::testing
