#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/shell/app_identity.h"
#include "core/shell/application.h"
#include "platform/linux/mpv/mpv_engine.h"

namespace kestrum::linux {

struct DesktopOptions {
    AppIdentity identity;
    // Shown as the tray item's and the media player's name.
    std::string displayName;
    // The gettext domain of the application's catalogs.
    std::string textDomain;
    // What the login item starts; the running executable when empty.
    std::vector<std::string> launchCommand;
    MpvEngineOptions media;
};

// Installs the freedesktop realisation of every platform service the framework uses:
// GLib main loop and dispatch, gettext, cairo imaging, libcurl, JSON defaults, X11
// hotkeys, XDG autostart, the StatusNotifierItem tray, libmpv and MPRIS.
class DesktopSession {
public:
    explicit DesktopSession(DesktopOptions options);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Claims the application id on the session bus. False when there is no session bus
    // or another instance already runs; `problem` then says which.
    bool claimSingleInstance(std::string& problem);

    // Installs the services; call once the instance is claimed.
    void install();

    const std::shared_ptr<Application>& application() const { return application_; }

private:
    DesktopOptions options_;
    std::shared_ptr<Application> application_;
    // Holds the claimed name for the life of the process.
    void* bus_ = nullptr;
};

// The running executable's absolute path.
std::string currentExecutablePath();

}  // namespace kestrum::linux
