// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/mpris/mpris_test_client.h"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/desktop_env.h"

namespace kestrum::testing {
namespace {

// Gives tests a D-Bus client that looks synchronous but keeps the main loop running, so it can
// talk to a service living on the same thread. Calls go out asynchronously on the client's own
// connection and spin the loop until the callback has filled in a reply. Signals arriving
// meanwhile are gathered into lists that tests read after sync. The helpers at the end turn
// possibly missing GVariant values into plain C++ ones.
constexpr char kPath[] = "/org/mpris/MediaPlayer2";

// Lives on the stack of call, which must therefore stay in its frame until onCallDone has set
// done.
struct PendingCall {
    bool done = false;
    MprisTestClient::Reply reply;
};

void onCallDone(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (value) {
        pending->reply.value = adoptVariant(value);
    } else {
        // The D-Bus error name is embedded in the message text, so it has to be read before the
        // strip call removes that prefix. It is null for errors raised locally, such as a timeout.
        gchar* remote = g_dbus_error_get_remote_error(error);
        pending->reply.errorName = remote ? remote : "(local error)";
        g_free(remote);
        g_dbus_error_strip_remote_error(error);
        pending->reply.errorMessage = error->message;
        g_error_free(error);
    }
    // Set last, because the waiting loop takes it to mean that the reply is complete.
    pending->done = true;
}

}  // namespace

// Null passes straight through, so a failed lookup can be handed in directly.
Variant adoptVariant(GVariant* value) {
    if (!value) return nullptr;
    return Variant(g_variant_ref_sink(value), g_variant_unref);
}

// Opens a new connection on each call, unlike g_bus_get_sync, which shares one. The caller must
// close and unref it. Throws when the address is unset or the connection fails.
GDBusConnection* connectToSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) throw std::runtime_error("no session bus address");
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot connect to the session bus: " + message);
    }
    return connection;
}

// Subscribes to both signals at construction, before any wait for the service, so early
// announcements are not missed.
MprisTestClient::MprisTestClient(std::string busName)
    : busName_(std::move(busName)), connection_(connectToSessionBus()) {
    propertiesSubscription_ = g_dbus_connection_signal_subscribe(
        connection_, busName_.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
        kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    seekedSubscription_ = g_dbus_connection_signal_subscribe(
        connection_, busName_.c_str(), "org.mpris.MediaPlayer2.Player", "Seeked", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
}

// Both subscriptions hold this as their user data, so they go before the connection is closed.
MprisTestClient::~MprisTestClient() {
    g_dbus_connection_signal_unsubscribe(connection_, propertiesSubscription_);
    g_dbus_connection_signal_unsubscribe(connection_, seekedSubscription_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

// Serves both subscriptions and tells them apart by signal name. Seeked carries one int64;
// PropertiesChanged carries an interface name, the changed values and a list of invalidated names,
// which is not recorded.
void MprisTestClient::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                               const gchar* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<MprisTestClient*>(data);
    if (std::string(signal) == "Seeked") {
        gint64 position = 0;
        g_variant_get(parameters, "(x)", &position);
        self->seeked_.push_back(position);
        return;
    }
    (void)interface;
    const gchar* changedInterface = nullptr;
    GVariantIter* changed = nullptr;
    GVariantIter* invalidated = nullptr;
    g_variant_get(parameters, "(&sa{sv}as)", &changedInterface, &changed, &invalidated);
    // The root interface shares this object path, so its changes arrive here too and are left out.
    if (std::string(changedInterface) == "org.mpris.MediaPlayer2.Player") {
        std::map<std::string, Variant> entries;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(changed, "{&sv}", &key, &value)) {
            // The key is borrowed from the signal's data; the map stores its own copy as a string.
            entries[key] = adoptVariant(value);
        }
        self->changes_.push_back(std::move(entries));
    }
    g_variant_iter_free(changed);
    g_variant_iter_free(invalidated);
}

// Asks the bus itself, which can answer before the service has its name. A failed call counts as
// not owned, and the question is repeated until spinUntil gives up.
bool MprisTestClient::waitForPlayer() {
    return spinUntil([&] {
        auto reply =
            call("org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", busName_.c_str()));
        gboolean owned = FALSE;
        if (reply.ok()) g_variant_get(reply.value.get(), "(b)", &owned);
        return owned == TRUE;
    });
}

// A blocking call would hang, as the service needs this thread's loop to answer. The call times
// out after 10 seconds and the wait after 15, so a silent service normally yields an error reply
// rather than the exception.
MprisTestClient::Reply MprisTestClient::call(const char* interface, const char* method,
                                             GVariant* parameters) {
    const bool toBus = std::string(interface) == "org.freedesktop.DBus";
    PendingCall pending;
    g_dbus_connection_call(connection_, toBus ? "org.freedesktop.DBus" : busName_.c_str(),
                           toBus ? "/org/freedesktop/DBus" : kPath, interface, method, parameters,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, onCallDone, &pending);
    if (!spinUntil([&] { return pending.done; }, std::chrono::seconds(15))) {
        throw std::runtime_error(std::string("no reply to ") + method);
    }
    return pending.reply;
}

// Get replies with a tuple holding one variant, so the value is unwrapped twice. Any error reply
// gives null.
Variant MprisTestClient::property(const char* interface, const char* name) {
    auto reply =
        call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name));
    if (!reply.ok()) return nullptr;
    GVariant* boxed = g_variant_get_child_value(reply.value.get(), 0);
    Variant value = adoptVariant(g_variant_get_variant(boxed));
    g_variant_unref(boxed);
    return value;
}

MprisTestClient::Reply MprisTestClient::setPlayerProperty(const char* name, GVariant* value) {
    return call("org.freedesktop.DBus.Properties", "Set",
                g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player", name, value));
}

// The value read is ignored. Messages from one connection arrive in order, so once this reply is
// here, the signals the service sent before it have arrived as well.
void MprisTestClient::sync() {
    playerProperty("PlaybackStatus");
}

std::string variantString(const Variant& value) {
    return value ? g_variant_get_string(value.get(), nullptr) : "";
}

bool variantBool(const Variant& value) {
    return value && g_variant_get_boolean(value.get());
}

// Missing gives -1, which keeps it apart from a genuine position of 0.
std::int64_t variantInt64(const Variant& value) {
    return value ? g_variant_get_int64(value.get()) : -1;
}

// The null type accepts a value of any type; the lookup also unwraps the variant around it. A
// missing key gives null.
Variant dictEntry(const Variant& dictionary, const char* key) {
    if (!dictionary) return nullptr;
    return adoptVariant(g_variant_lookup_value(dictionary.get(), key, nullptr));
}

std::vector<std::string> variantStrings(const Variant& value) {
    std::vector<std::string> out;
    if (!value) return out;
    gsize count = 0;
    const gchar** strings = g_variant_get_strv(value.get(), &count);
    for (gsize i = 0; i < count; ++i) out.emplace_back(strings[i]);
    // Frees just the array: the strings belong to the variant and have been copied by now.
    g_free(strings);
    return out;
}

}  // namespace kestrum::testing
