// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/hotkeys/hotkey_event_target.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kestrum::linux {

// Which way to global hotkeys a session offers.
enum class HotkeyRoute {
    // The desktop portal's GlobalShortcuts, with X11 grabs where the portal lacks it.
    portalFirst,
    // X11 key grabs only.
    x11,
};

// The route for a session with this environment: Wayland sessions (WAYLAND_DISPLAY set,
// or XDG_SESSION_TYPE=wayland) go through the portal, since X11 grabs there only see
// keys typed into X clients.
HotkeyRoute hotkeyRouteFor(const char* waylandDisplay, const char* sessionType);

// The hotkey target of this desktop session, chosen at start: the portal on Wayland
// when it offers GlobalShortcuts, X11 grabs where an X display exists, or none at all,
// when isAvailable() says so. The portal's answer comes later, so registrations,
// handlers and descriptions are kept and handed to whichever target is chosen. The
// choice is written once to standard error.
//
// Create, use and destroy it on the main thread.
class DesktopHotkeyTarget final : public HotkeyEventTarget {
  public:
    // offerFile keeps what the portal's desktop was offered (see PortalHotkeyTarget).
    DesktopHotkeyTarget(GDBusConnection* bus, HotkeyRoute route,
                        std::filesystem::path offerFile = {});
    ~DesktopHotkeyTarget() override;
    DesktopHotkeyTarget(const DesktopHotkeyTarget&) = delete;
    DesktopHotkeyTarget& operator=(const DesktopHotkeyTarget&) = delete;

    void installHandler(HotkeyEventHandler handler, void* userData) override;
    std::optional<HotkeyRef> registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            EventHotKeyID id) override;
    void describeHotkey(EventHotKeyID id, const std::string& description) override;
    std::optional<std::string> triggerDescription(EventHotKeyID id) const override;
    bool isAvailable() const override;
    HotkeyAssignment assignment(EventHotKeyID id) const override;
    void setChangeHandler(std::function<void()> handler) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kestrum::linux
