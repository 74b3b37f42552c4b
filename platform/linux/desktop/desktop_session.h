// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/app_identity.h"
#include "core/shell/application.h"
#include "core/shell/service.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kestrum::linux {

struct MpvEngineOptions;
class GLibDispatcher;

struct DesktopOptions {
    AppIdentity identity;
    // Shown as the tray item's and the media player's name.
    std::string displayName;
    // The gettext domain of the application's catalogs.
    std::string textDomain;
    // What the login item starts; the running executable when empty.
    std::vector<std::string> launchCommand;
    // How streams are played (mpv_engine.h); the desktop's defaults when null. Held by
    // pointer so that this header, and the entry points, need no mpv header.
    std::shared_ptr<const MpvEngineOptions> media;
    // The English texts by key, shown when the catalogs cannot be found.
    std::map<std::string, std::string> englishTexts;
    // The file in the application's state folder that keeps what was heard (Recently
    // Played); a program that opens one of several channel lists names one per list.
    std::string historyFileName = "history.json";
};

// Installs the freedesktop realisation of every platform service the framework uses:
// GLib main loop and dispatch, gettext, cairo imaging, libcurl, JSON defaults, global
// hotkeys (desktop portal or X11), XDG autostart, the StatusNotifierItem tray, libmpv and MPRIS.
//
// It owns all of them, the application and its delegate: its destructor lets the delegate
// (and with it the menu, the player and the hotkey manager) go first, while the services
// they use are still there, then uninstalls the services in the reverse order of
// installing, so nothing of the application is left to static destruction after main.
class DesktopSession {
  public:
    explicit DesktopSession(DesktopOptions options);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Claims the application id on the session bus and installs the services. When the
    // application cannot start here it says why on standard error, prefixed by `program`,
    // and gives the exit status: 0 when another instance already runs, 1 without a bus.
    std::optional<int> start(const char* program);

    const std::shared_ptr<Application>& application() const { return application_; }

    // Runs the application with the delegate until it quits; the session keeps the
    // delegate until it is destroyed. Gives the exit status.
    int run(std::shared_ptr<ApplicationDelegate> delegate);

  private:
    DesktopOptions options_;
    ServiceInstalls services_;
    std::shared_ptr<GLibDispatcher> dispatcher_;
    std::shared_ptr<Application> application_;
    enum class Claim { claimed, alreadyRunning, impossible };
    Claim claimSingleInstance(std::string& problem);
    void install();

    // Holds the claimed name for the life of the process.
    GDBusConnection* bus_ = nullptr;
};

// The running executable's absolute path.
std::string currentExecutablePath();

}  // namespace kestrum::linux
