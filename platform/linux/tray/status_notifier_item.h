// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "core/shell/status_item.h"
#include "platform/linux/gio/glib_handles.h"
#include "platform/linux/tray/dbusmenu_export.h"

namespace kestrum::linux {

// Who the tray item says it is: a stable id (the application id) and the name shown
// as its title and tooltip while the status item has no title of its own.
struct TrayItemIdentity {
    std::string id;
    std::string displayName;
};

// Exports one status item as a freedesktop StatusNotifierItem: the item object and
// its dbusmenu on the session bus under org.kde.StatusNotifierItem-<pid>-<n>,
// registered with the StatusNotifierWatcher whenever one appears (also when the
// panel restarts). Image -> IconPixmap, and IconName when the icon theme has the
// image's themed icon under the item's id; title -> XAyatanaLabel, Title and ToolTip (whose
// heading is the button's tool tip title when it has one, its text the button's tool tip);
// the title font has no counterpart in the protocol. Main thread only.
class StatusNotifierItem final : public StatusItemObserver {
  public:
    // number must be unique in the process; it names the bus name and object paths.
    StatusNotifierItem(GDBusConnection* bus, TrayItemIdentity identity, unsigned number);
    ~StatusNotifierItem() override;
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // The status item whose state is exported; it must outlive this object's use of it
    // (the tray keeps both together and drops the item first).
    void attach(StatusItem* item) { item_ = item; }

    void statusItemImageChanged() override;
    void statusItemTitleChanged() override;
    void statusItemToolTipChanged() override;
    void statusItemMenuChanged() override;

    const std::string& busName() const { return busName_; }
    const std::string& objectPath() const { return objectPath_; }
    const std::string& menuPath() const { return menu_.objectPath(); }
    void setMenuOpeningHandler(std::function<void()> handler) {
        menu_.setOpeningHandler(std::move(handler));
    }
    // Called each time a watcher has accepted the item.
    void setRegisteredHandler(std::function<void()> handler) { registered_ = std::move(handler); }

  private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);
    static void onNameAcquired(GDBusConnection*, const char* name, gpointer self);
    static void onWatcherAppeared(GDBusConnection*, const char* name, const char* owner,
                                  gpointer self);
    static void onWatcherVanished(GDBusConnection*, const char* name, gpointer self);

    // The methods of org.kde.StatusNotifierItem.
    void activate(GVariant* parameters, GDBusMethodInvocation* invocation);
    void contextMenu(GVariant* parameters, GDBusMethodInvocation* invocation);
    void secondaryActivate(GVariant* parameters, GDBusMethodInvocation* invocation);
    void scroll(GVariant* parameters, GDBusMethodInvocation* invocation);

    GVariant* property(const std::string& name) const;
    void registerObject();
    void registerWithWatcher(const char* watcherOwner);
    void emit(const char* signal, GVariant* parameters = nullptr);
    void accessibleDescriptionChanged();
    void announceIcon();
    std::string titleText() const;

    GDBusConnection* bus_;
    TrayItemIdentity identity_;
    std::string busName_;
    std::string objectPath_;
    DbusmenuExport menu_;
    StatusItem* item_ = nullptr;
    std::function<void()> registered_;

    GCancellable* cancellable_;

    GVariant* iconPixmap_;  // owned, non-floating
    std::string iconName_;  // the themed icon showing the image, when one is installed
    std::string label_;
    std::string title_;
    std::string toolTip_;
    std::string toolTipTitle_;           // the heading the status item asks for; empty: the title
    std::string accessibleDescription_;  // what a screen reader says of the item
    SourceHandle iconAnnouncement_;      // the NewIcon due at the end of this turn

    // Released in reverse: the watcher watch, the name, then the object.
    ObjectRegistration registration_;
    OwnedName owner_;
    NameWatch watcherWatch_;
};

}  // namespace kestrum::linux
