// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/desktop_env.h"

namespace kestrum::testing {

// The desktop's side of global shortcuts, played by a test: an implementation of
// org.freedesktop.impl.portal.GlobalShortcuts on a connection of its own, which the real
// portal frontend forwards applications' calls to. It records sessions and bindings,
// answers as told, and emits key presses and trigger changes on request.
class GlobalShortcutsBackendDouble {
  public:
    static constexpr const char* busName = "org.freedesktop.impl.portal.desktop.kestrumtest";

    struct Shortcut {
        std::string id;
        std::string description;
        std::string preferredTrigger;
    };

    explicit GlobalShortcutsBackendDouble(const std::string& busAddress);
    ~GlobalShortcutsBackendDouble();
    GlobalShortcutsBackendDouble(const GlobalShortcutsBackendDouble&) = delete;
    GlobalShortcutsBackendDouble& operator=(const GlobalShortcutsBackendDouble&) = delete;

    // Owns the backend's bus name; true once owned.
    bool start();

    // The response CreateSession gives: 0 accepts, 1 is the user cancelling, 2 failure.
    unsigned createResponse = 0;
    // Newer desktops bind a session's shortcuts once: later BindShortcuts calls fail (2).
    bool bindOnce = false;
    // Answers BindShortcuts and ListShortcuts with an empty list, as a desktop does that
    // only opens its settings; ShortcutsChanged still reports the keys (the user set them).
    bool bindsNothing = false;
    // Lists only the shortcuts bound in the asking session, as desktops do that keep
    // them no longer than the session.
    bool forgetsWithSession = false;
    // Leaves CreateSession unanswered, as a desktop waiting for the user does, until
    // answerSession().
    bool holdSession = false;
    bool sessionHeld() const { return heldSession_ != nullptr; }
    void answerSession();

    const std::vector<std::string>& sessions() const { return sessions_; }
    // Every BindShortcuts call's list, oldest first.
    const std::vector<std::vector<Shortcut>>& bindings() const { return bindings_; }
    // How many ListShortcuts calls came.
    int listings() const { return listings_; }
    // The triggers reported for bound shortcuts, by id; "Ctrl+Alt+1" for a preferred
    // "CTRL+ALT+1" unless set here.
    std::map<std::string, std::string> chosenTriggers;

    // Emits a press (Activated and Deactivated) of the shortcut in the newest session.
    void press(const std::string& shortcutId);
    // Reports the newest binding with the current triggers (ShortcutsChanged).
    void announceTriggers();

  private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    GVariant* shortcutList(const std::vector<Shortcut>& shortcuts) const;

    GDBusConnection* connection_;
    GDBusNodeInfo* node_;
    guint registrationId_ = 0;
    guint ownerId_ = 0;
    bool owned_ = false;
    std::vector<std::string> sessions_;
    std::vector<guint> sessionObjects_;
    GDBusMethodInvocation* heldSession_ = nullptr;
    std::vector<std::vector<Shortcut>> bindings_;
    std::string boundSession_;
    int listings_ = 0;
};

// The real xdg-desktop-portal frontend on the test's private bus, told to use backend
// doubles through .portal files in a folder of its own (XDG_DESKTOP_PORTAL_DIR) matched
// by XDG_CURRENT_DESKTOP. It offers only the interfaces a backend is named for.
class PortalFrontend {
  public:
    static constexpr const char* program = "/usr/libexec/xdg-desktop-portal";

    // A backend's bus name and the implementation interface it serves.
    struct Backend {
        std::string busName;
        std::string interface;
    };

    // With or without the GlobalShortcuts double.
    explicit PortalFrontend(bool withGlobalShortcuts);
    explicit PortalFrontend(const std::vector<Backend>& backends);
    ~PortalFrontend();
    // Starts the frontend (each backend named must own its name by now); true once it
    // owns org.freedesktop.portal.Desktop.
    bool start(GDBusConnection* observer);

  private:
    std::string folder_;
    ChildProcess process_;
};

}  // namespace kestrum::testing
