// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/gdbus_test_calls.h"

#include <stdexcept>

#include "tests/support/desktop_env.h"

namespace kestrum::testing {
namespace {

// Lets a test talk to a bus as a separate client, turning asynchronous GDBus calls into ones that
// wait while the main context runs. callAndWait() starts a call, onReply() fills the shared
// PendingCall, and the wait ends once done is set. The property and name-owner helpers build on it
// and unpack the reply. SignalRecorder also uses it, for a round trip after subscribing, and then
// gathers signal parameters until it is cleared or destroyed.
struct PendingCall {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
};

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    // Gives either a reply or an error, so on failure reply is null and the error text is kept for
    // the caller.
    call->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (error) {
        call->error = error->message;
        g_error_free(error);
    }
    // Set after a failure too, so an error reply ends the wait at once.
    call->done = true;
}

}  // namespace

GDBusConnection* openBusConnection(const std::string& address) {
    GError* error = nullptr;
    // The message bus flag makes GDBus say hello to the bus and obtain a unique name, which calls
    // through a bus need. With the client flag it makes the connection usable like an ordinary
    // one.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        // The text belongs to the GError, so it is copied before the error is freed.
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot connect to the bus: " + message);
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

GVariant* callAndWait(GDBusConnection* connection, const std::string& destination,
                      const std::string& path, const std::string& interface,
                      const std::string& method, GVariant* parameters, std::string* errorMessage,
                      std::chrono::milliseconds timeout) {
    // The pending call outlives a timed-out wait: the reply callback still writes to it.
    auto* call = new PendingCall;
    // The null reply type accepts any signature, so callers must unpack the reply with the format
    // the method really returns.
    g_dbus_connection_call(connection, destination.c_str(), path.c_str(), interface.c_str(),
                           method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                           static_cast<int>(timeout.count()), nullptr, onReply, call);
    // Waits one second longer than the call's own limit, so that GDBus can report its timeout
    // first: with the default 5000 ms the wait lasts up to 6000 ms.
    spinUntil([&] { return call->done; }, timeout + std::chrono::milliseconds(1000));
    if (!call->done) {
        if (errorMessage) *errorMessage = "no reply";
        return nullptr;  // the call is left to finish on its own
    }
    GVariant* reply = call->reply;
    // After a success this writes an empty string, clearing whatever the caller's string held.
    if (errorMessage) *errorMessage = call->error;
    delete call;
    return reply;
}

GVariant* getPropertyAndWait(GDBusConnection* connection, const std::string& destination,
                             const std::string& path, const std::string& interface,
                             const std::string& property) {
    GVariant* reply =
        callAndWait(connection, destination, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface.c_str(), property.c_str()));
    if (!reply) return nullptr;
    GVariant* boxed = nullptr;
    // Unpacking "v" yields a new reference, so the value outlives the reply released on the next
    // line.
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    return boxed;
}

// A failed call also gives false, so a caller can't tell it from a name without an owner.
bool busNameHasOwner(GDBusConnection* connection, const std::string& name) {
    GVariant* reply =
        callAndWait(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()));
    if (!reply) return false;
    // The "b" format writes a gboolean, which is as wide as an int, so a C++ bool would be too
    // small to receive it.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace kestrum::testing

namespace kestrum::testing {

SignalRecorder::SignalRecorder(GDBusConnection* connection, const std::string& sender,
                               const std::string& interface, const std::string& member,
                               const std::string& path)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))) {
    // GDBus takes null, not an empty string, as "match any". The pointers borrow from the
    // constructor's arguments, which outlive the subscribe call.
    auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, orNull(sender), orNull(interface), orNull(member), orNull(path), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, gpointer self) {
            // GDBus lends the parameters only for the callback, so the recorder takes its own
            // reference; clear() gives it back.
            static_cast<SignalRecorder*>(self)->received_.push_back(g_variant_ref(parameters));
        },
        this, nullptr);
    // The match rule reaches the bus asynchronously; a round trip on the same
    // connection makes sure it is in place before the test makes anything happen.
    if (GVariant* reply = callAndWait(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "GetId", nullptr)) {
        g_variant_unref(reply);
    }
}

SignalRecorder::~SignalRecorder() {
    // The callback holds a bare pointer to this recorder, so the subscription ends before the list
    // and the connection reference go.
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    clear();
    g_object_unref(connection_);
}

// Pointers obtained from parameters() end here unless the caller took a reference. The
// subscription goes on, and counting restarts at 0.
void SignalRecorder::clear() {
    for (GVariant* v : received_) g_variant_unref(v);
    received_.clear();
}

}  // namespace kestrum::testing
