// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/notify/freedesktop_notifier.h"

#include <gio/gio.h>

#include <utility>

#include "core/shell/app_identity.h"
#include "platform/linux/gio/session_bus.h"
#include "platform/linux/log/glib_log.h"

namespace kestrum::linux {

// Sends plain and in-place notifications over D-Bus without waiting for the server's answer. Both
// kinds go through send, which takes the session bus on first use if the constructor got no
// connection. For in-place ones, inPlaceAnswered stores the id from the answer in the shared
// InPlace, and the next in-place call names that id as the one to replace. Calls under way hold
// only a weak pointer to this state, so the notifier may be destroyed before they are answered.
FreedesktopNotifier::FreedesktopNotifier(std::string appName, GDBusConnection* connection)
    : appName_(std::move(appName)),
      connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr) {}

FreedesktopNotifier::~FreedesktopNotifier() {
    if (connection_) g_object_unref(connection_);
}

void FreedesktopNotifier::notify(const std::string& summary, const std::string& body) {
    send(summary, body, false);
}

void FreedesktopNotifier::notifyInPlace(const std::string& summary, const std::string& body) {
    send(summary, body, true);
}

void FreedesktopNotifier::send(const std::string& summary, const std::string& body, bool inPlace) {
    // Without a bus the notification is dropped; connection_ stays null, so the next one tries
    // again.
    if (!connection_) connection_ = sessionBus();
    if (!connection_) return;
    // The server reads the body as markup; the texts here are plain, so they are escaped.
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    std::uint32_t replaces = 0;
    std::string icon;
    if (inPlace) {
        // This is 0 until a first answer has arrived, which asks the server for a new
        // notification.
        replaces = inPlace_->shownId;
        // The desktop file is named after the application id, and so is its icon.
        if (auto app = Service<AppIdentity>::get()) icon = app->applicationId;
        g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
        if (!icon.empty())
            g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                                  g_variant_new_string(icon.c_str()));
    }
    // Both builders are consumed here, and the -1 leaves the time on screen to the server.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", appName_.c_str(), replaces, icon.c_str(), summary.c_str(),
                      escaped, &actions, &hints, -1);
    // The variant holds its own copy of the text by now.
    g_free(escaped);
    // Not auto-started: a session without a notification server just has no bubble. The
    // answer to an in-place one names the notification shown, which the next replaces.
    g_dbus_connection_call(connection_, "org.freedesktop.Notifications",
                           "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                           "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
                           inPlace ? &FreedesktopNotifier::inPlaceAnswered : nullptr,
                           inPlace ? new std::weak_ptr<InPlace>(inPlace_) : nullptr);
}

void FreedesktopNotifier::inPlaceAnswered(GObject* source, GAsyncResult* result, void* data) {
    // Takes over the pointer allocated in send, so each way out of here frees it.
    std::unique_ptr<std::weak_ptr<InPlace>> weak(static_cast<std::weak_ptr<InPlace>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto state = weak->lock();
    if (reply) {
        // The call asked for a "(u)" reply, so the type is already checked. If the notifier is
        // gone, the reply is only released.
        if (state) g_variant_get(reply, "(u)", &state->shownId);
        g_variant_unref(reply);
        return;
    }
    if (state && !state->toldNoServer) {
        // One warning per notifier: the flag is not cleared, even by a later success.
        state->toldNoServer = true;
        logWarning("kestrum-notify", std::string("no notification shown: ") +
                                         (error ? error->message : "no notification server"));
    }
    g_clear_error(&error);
}

}  // namespace kestrum::linux
