// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/hotkeys/hotkey_event_target.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kestrum::linux {

// Global hotkeys through the desktop portal's GlobalShortcuts interface, the way to
// them on Wayland, where no client may grab keys. The desktop, not the application,
// decides which keys trigger a shortcut: the application asks for a combination and
// describes what the shortcut does, and the desktop (often after asking the user)
// binds it and reports the trigger it chose.
//
// Everything is asynchronous and nothing waits: registrations made before the portal
// answers are bound once it has, in one BindShortcuts call per change. One session
// serves the whole run. A set of shortcuts (ids, descriptions, asked-for keys) that the
// same desktop answered in an earlier run, as kept in the offer file, is not offered
// again: ListShortcuts says what is bound, since some desktops open their settings or
// ask the user at every BindShortcuts. Only what the desktop reports as bound counts; a
// desktop may bind nothing at all. Each registration becomes a shortcut whose id is "slot-" and
// its registration id plus one, so the desktop recognises the same shortcuts from run
// to run. Activated delivers the registration's id to the handlers exactly as a key
// grab would.
//
// Create, use and destroy it on the main thread.
class PortalHotkeyTarget final : public HotkeyEventTarget {
  public:
    enum class State {
        // Asking whether the portal offers GlobalShortcuts at all.
        probing,
        // Creating the session or binding the shortcuts for the first time.
        connecting,
        // The desktop has answered; presses arrive for the shortcuts it bound keys to.
        bound,
        // No portal, or one without GlobalShortcuts.
        absent,
        // The portal or the user refused the session or the shortcuts.
        refused,
    };

    // Starts asking the portal on the bus at once; the answer arrives on the main loop.
    // The last offer the desktop answered is kept in offerFile (none when empty).
    explicit PortalHotkeyTarget(GDBusConnection* bus, std::filesystem::path offerFile = {});
    ~PortalHotkeyTarget() override;
    PortalHotkeyTarget(const PortalHotkeyTarget&) = delete;
    PortalHotkeyTarget& operator=(const PortalHotkeyTarget&) = delete;

    State state() const;
    // The interface version the portal reported, once it has.
    std::optional<std::uint32_t> version() const;
    // Called on each change of state.
    void setStateHandler(std::function<void(State)> handler);

    void installHandler(HotkeyEventHandler handler, void* userData) override;
    std::optional<HotkeyRef> registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            EventHotKeyID id) override;
    void describeHotkey(EventHotKeyID id, const std::string& description) override;
    std::optional<std::string> triggerDescription(EventHotKeyID id) const override;
    bool isAvailable() const override;
    HotkeyAssignment assignment(EventHotKeyID id) const override;
    void setChangeHandler(std::function<void()> handler) override;

    // The shortcut id a registration id is bound under.
    static std::string shortcutId(EventHotKeyID id);

  private:
    struct Session;
    std::shared_ptr<Session> session_;
};

}  // namespace kestrum::linux
