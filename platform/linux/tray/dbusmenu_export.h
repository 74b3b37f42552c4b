// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/shell/menu.h"
#include "platform/linux/gio/glib_handles.h"
#include "platform/linux/tray/dbusmenu_tree.h"

namespace kestrum::linux {

// A menu model exported over com.canonical.dbusmenu at an object path of a bus
// connection. Installs are coalesced: all the menus installed in one main-loop turn
// become one export, made from the last of them when the loop is next idle (or at once
// when a host asks for the layout first). An export keeps the id of every item that is
// still there, sends the changed properties in one ItemsPropertiesUpdated and sends
// LayoutUpdated, naming the smallest item whose children changed, only when the shape
// changed; the revision only grows. Choosing an item runs the action of the model item
// it shows now, later on the main loop, never inside the D-Bus call that chose it, so
// the action may install a new menu safely.
class DbusmenuExport {
  public:
    // What the last export did, for measurements.
    struct ExportStats {
        std::size_t itemsTouched = 0;
        bool layoutChanged = false;
        std::size_t exports = 0;
    };

    // A null connection exports nothing.
    DbusmenuExport(GDBusConnection* bus, std::string objectPath);
    ~DbusmenuExport();
    DbusmenuExport(const DbusmenuExport&) = delete;
    DbusmenuExport& operator=(const DbusmenuExport&) = delete;

    // A null menu exports an empty one.
    void install(std::shared_ptr<Menu> menu);
    // Exports a pending install now.
    void flush();

    const std::string& objectPath() const { return objectPath_; }
    unsigned revision() const { return revision_; }
    const ExportStats& stats() const { return stats_; }

    // Called when a panel is about to show the menu (before the user can choose).
    void setOpeningHandler(std::function<void()> handler) { opening_ = std::move(handler); }

  private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);
    static gboolean onIdle(gpointer self);

    // The methods of com.canonical.dbusmenu.
    void event(GVariant* parameters, GDBusMethodInvocation* invocation);
    void eventGroup(GVariant* parameters, GDBusMethodInvocation* invocation);
    void getLayout(GVariant* parameters, GDBusMethodInvocation* invocation);
    void getGroupProperties(GVariant* parameters, GDBusMethodInvocation* invocation);
    void getProperty(GVariant* parameters, GDBusMethodInvocation* invocation);
    void aboutToShow(GVariant* parameters, GDBusMethodInvocation* invocation);
    void aboutToShowGroup(GVariant* parameters, GDBusMethodInvocation* invocation);

    bool deliverEvent(int id, const char* event);
    void announceOpening();
    // Adds the deferred items of the item's submenu; whether the host must fetch anew.
    bool expand(int id);
    // Notes a host's request to show the item (AboutToShow or "opened") and tells
    // whether the host is reading ahead rather than showing it. Hosts ask for a submenu
    // when it opens, a human moment after the menu or submenu before it; xfce's tray
    // also walks every submenu as it shows the menu, one request right after the
    // answer to the last. Filling deferred submenus then would hand it the whole long
    // list, item by item, before it shows anything.
    bool readingAhead(int id);
    void emitChanges(const DbusmenuTree::Changes& changes);

    GDBusConnection* bus_;
    std::string objectPath_;
    ObjectRegistration registration_;
    SourceHandle idle_;
    bool pending_ = false;
    std::shared_ptr<Menu> pendingMenu_;
    DbusmenuTree tree_;
    unsigned revision_ = 1;
    ExportStats stats_;
    std::function<void()> opening_;
    // Submenus filled on an "opened" event whose AboutToShow has not come yet.
    std::unordered_set<int> unfetched_;
    gint64 lastShowRequest_ = 0;  // monotonic µs
};

}  // namespace kestrum::linux
