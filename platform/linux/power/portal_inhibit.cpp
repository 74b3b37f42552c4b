// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/power/portal_inhibit.h"

#include <algorithm>
#include <utility>

namespace kestrum::linux {
namespace {

// Asks the desktop portal to hold off suspend and follows the request to its end. ask subscribes
// to the Response signal at a path worked out from a token, then calls Inhibit; the signal or a
// failed call leads to settle, which reports the outcome once. close either sends Close to the
// request's handle or, before the answer, leaves that to settle. Callbacks hold the object weakly,
// so an abandoned request is not kept alive by them.
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* inhibitInterface = "org.freedesktop.portal.Inhibit";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr guint32 inhibitSuspend = 4;

// Where the portal puts the request for a token: known before the call, so the answer
// cannot slip past between the call and the subscription.
std::string requestPath(GDBusConnection* bus, const std::string& token) {
    // The portal builds the path from the caller's unique name without its colon and with dots as
    // underscores: ":1.42" and "kestrum_inhibit1" give
    // "/org/freedesktop/portal/desktop/request/1_42/kestrum_inhibit1".
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(portalPath) + "/request/" + sender + "/" + token;
}

std::string nextToken() {
    // Counts through the run, so two requests of this process never wait at the same path. It is
    // unguarded because everything here stays on the main thread.
    static unsigned count = 0;
    return "kestrum_inhibit" + std::to_string(++count);
}

}  // namespace

void probePortalInhibit(GDBusConnection* bus, std::function<void(bool offered)> done) {
    // A portal without the interface answers the property with an error, as does a bus
    // where no portal runs.
    g_dbus_connection_call(
        bus, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", inhibitInterface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> done(
                static_cast<std::function<void(bool)>*>(data));
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            // After this the pointer is only compared with null, not followed.
            if (reply) g_variant_unref(reply);
            (*done)(reply != nullptr);
        },
        new std::function<void(bool)>(std::move(done)));
}

// Takes its own reference to the bus, since a Close may have to go out after the asker has dropped
// its own.
PortalInhibition::PortalInhibition(GDBusConnection* bus)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {}

// Sends no Close: an owner that wants the inhibition ended before the process ends has to call
// close first.
PortalInhibition::~PortalInhibition() {
    g_object_unref(bus_);
}

std::shared_ptr<PortalInhibition> PortalInhibition::ask(GDBusConnection* bus,
                                                        const std::string& reason,
                                                        Answered answered) {
    // The shared_ptr must exist before awaitResponseAt, which takes a weak_ptr from it.
    std::shared_ptr<PortalInhibition> self(new PortalInhibition(bus));
    self->answered_ = std::move(answered);
    const std::string token = nextToken();
    self->awaitResponseAt(requestPath(bus, token));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
    g_dbus_connection_call(
        bus, portalName, portalPath, inhibitInterface, "Inhibit",
        g_variant_new("(sua{sv})", "", inhibitSuspend, &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<PortalInhibition>> weak(
                static_cast<std::weak_ptr<PortalInhibition>*>(data));
            GError* error = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            auto self = weak->lock();
            if (reply) {
                // Borrowed from the reply, so it is valid only until the unref below;
                // awaitResponseAt copies it.
                const char* handle = nullptr;
                g_variant_get(reply, "(&o)", &handle);
                // A portal that chose another path than the token's: the answer is
                // awaited there (it may have come already, and is then missed).
                if (self && !self->settled_ && self->handle_ != handle)
                    self->awaitResponseAt(handle);
                g_variant_unref(reply);
            } else if (self) {
                // A call that failed has no request behind it, so no Response would come; it
                // counts as refused here.
                self->settle(false, error ? error->message : "no answer");
            }
            g_clear_error(&error);
        },
        new std::weak_ptr<PortalInhibition>(self));
    return self;
}

void PortalInhibition::awaitResponseAt(const std::string& handle) {
    handle_ = handle;
    // Assigning replaces the subscription at an earlier path. The signal data is a weak_ptr
    // because the object owns the subscription: a strong one would keep both alive. GDBus frees it
    // through the last argument.
    response_ = SignalSubscription(
        bus_, g_dbus_connection_signal_subscribe(
                  bus_, portalName, requestInterface, "Response", handle_.c_str(), nullptr,
                  G_DBUS_SIGNAL_FLAGS_NONE, &PortalInhibition::onResponse,
                  new std::weak_ptr<PortalInhibition>(weak_from_this()), [](gpointer data) {
                      delete static_cast<std::weak_ptr<PortalInhibition>*>(data);
                  }));
}

void PortalInhibition::onResponse(GDBusConnection*, const char*, const char*, const char*,
                                  const char*, GVariant* parameters, gpointer data) {
    auto self = static_cast<std::weak_ptr<PortalInhibition>*>(data)->lock();
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 2;
    g_variant_get(parameters, "(u@a{sv})", &response, nullptr);
    // Response code 0 means granted; any other code is a refusal and appears in the text, as in
    // "the desktop refused (2)". The text is ignored when granted.
    self->settle(response == 0, "the desktop refused (" + std::to_string(response) + ")");
}

void PortalInhibition::settle(bool held, const std::string& error) {
    // The first outcome counts: a Response and a failed call could both reach this point.
    if (settled_) return;
    settled_ = true;
    held_ = held;
    response_.reset();
    // close came before the answer. A granted inhibition is ended now; after a refusal sendClose
    // finds held_ false and sends nothing.
    if (closing_) {
        // Last: the object may go with its keeping.
        sendClose();
        keptForClose_.reset();
        return;
    }
    // Emptied before the call, so it runs at most once. It may drop the owner's reference to this
    // object; both callers of settle hold one of their own.
    if (auto answered = std::exchange(answered_, nullptr)) answered(held, held ? "" : error);
}

// Can be called more than once; only the first call sends Close or arranges for it. The callback
// is cleared first, so an answer still on its way reaches nobody.
void PortalInhibition::close() {
    answered_ = nullptr;
    if (closing_) return;
    closing_ = true;
    if (settled_)
        sendClose();
    else
        keptForClose_ = shared_from_this();
}

void PortalInhibition::sendClose() {
    // Nothing to end after a refusal, and clearing held_ keeps a second Close from going out.
    if (!held_) return;
    held_ = false;
    // Nobody waits for the answer.
    g_dbus_connection_call(bus_, portalName, handle_.c_str(), requestInterface, "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

}  // namespace kestrum::linux
