// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/tray/tray_status_bar.h"

#include <gio/gio.h>

#include <atomic>

#include "core/shell/app_identity.h"
#include "platform/linux/gio/session_bus.h"
#include "platform/linux/log/glib_log.h"
#include "platform/linux/tray/status_notifier_item.h"

namespace kestrum::linux {
namespace {

// The status item keeps its exporter alive: the item only holds its observer weakly.
// Members go in reverse order, so the item is gone before its exporter.
struct ExportedStatusItem {
    explicit ExportedStatusItem(std::shared_ptr<StatusNotifierItem> exporter)
        : exporter(std::move(exporter)), item(this->exporter) {}
    std::shared_ptr<StatusNotifierItem> exporter;
    StatusItem item;
};

TrayItemIdentity identityFor(const std::string& displayName) {
    TrayItemIdentity identity{"", displayName};
    if (auto app = Service<AppIdentity>::get()) identity.id = app->applicationId;
    if (identity.id.empty()) identity.id = g_get_prgname() ? g_get_prgname() : displayName;
    return identity;
}

// The session bus shared with the rest of the process: a host looks for the menu on the
// item's own connection.
GDBusConnection* trayBus() {
    GError* error = nullptr;
    GDBusConnection* bus = sessionBus(&error);
    if (!bus) {
        logWarning("kestrum-tray",
                   std::string("No session bus, so no tray item: ") + error->message);
        g_error_free(error);
    }
    return bus;
}

}  // namespace

TrayStatusBar::TrayStatusBar(std::string displayName) : displayName_(std::move(displayName)) {}

std::shared_ptr<StatusItem> TrayStatusBar::statusItemWithLength(double) {
    static std::atomic<unsigned> itemsMade{0};
    GDBusConnection* bus = trayBus();
    auto exporter =
        std::make_shared<StatusNotifierItem>(bus, identityFor(displayName_), ++itemsMade);
    if (bus) g_object_unref(bus);
    exporter->setMenuOpeningHandler(menuOpening_);
    exporter->setRegisteredHandler(itemShown_);
    auto exported = std::make_shared<ExportedStatusItem>(exporter);
    exporter->attach(&exported->item);
    return std::shared_ptr<StatusItem>(exported, &exported->item);
}

}  // namespace kestrum::linux
