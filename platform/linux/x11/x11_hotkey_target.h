// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/hotkeys/hotkey_event_target.h"

namespace kestrum::linux {

// Global hotkeys as passive key grabs on the root window of the application's own X
// connection. The connection is watched by the default GLib main context, so presses
// reach the handlers on the main loop.
//
// Each combination is grabbed with every state of CapsLock and NumLock, or it would go
// dead while a lock is on. A combination that another client already holds is refused
// as a whole. Without an X server (no DISPLAY, or a Wayland session without Xwayland)
// every registration is refused quietly; under Xwayland the grabs only see keys typed
// into X clients.
//
// Create, use and destroy it on the main thread; it must go before the X server does.
class X11HotkeyTarget final : public HotkeyEventTarget {
  public:
    // Connects to the named display, or to $DISPLAY when none is named.
    explicit X11HotkeyTarget(const std::optional<std::string>& displayName = std::nullopt);
    ~X11HotkeyTarget() override;
    X11HotkeyTarget(const X11HotkeyTarget&) = delete;
    X11HotkeyTarget& operator=(const X11HotkeyTarget&) = delete;

    // Whether an X server answered.
    bool isConnected() const;

    void installHandler(HotkeyEventHandler handler, void* userData) override;
    std::optional<HotkeyRef> registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            EventHotKeyID id) override;

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace kestrum::linux
