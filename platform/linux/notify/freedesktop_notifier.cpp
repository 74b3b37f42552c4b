// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/notify/freedesktop_notifier.h"

#include <gio/gio.h>

#include <utility>

#include "platform/linux/gio/session_bus.h"

namespace kestrum::linux {

FreedesktopNotifier::FreedesktopNotifier(std::string appName, GDBusConnection* connection)
    : appName_(std::move(appName)),
      connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr) {}

FreedesktopNotifier::~FreedesktopNotifier() {
    if (connection_) g_object_unref(connection_);
}

void FreedesktopNotifier::notify(const std::string& summary, const std::string& body) {
    if (!connection_) connection_ = sessionBus();
    if (!connection_) return;
    // The server reads the body as markup; the texts here are plain, so they are escaped.
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, "",
                                         summary.c_str(), escaped, &actions, &hints, -1);
    g_free(escaped);
    // Not auto-started: a session without a notification server just has no bubble.
    g_dbus_connection_call(connection_, "org.freedesktop.Notifications",
                           "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                           "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr, nullptr);
}

}  // namespace kestrum::linux
