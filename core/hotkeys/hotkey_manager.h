// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/hotkeys/hotkey_event_target.h"

namespace kestrum {

class UserDefaults;

// Five system-wide shortcuts, Control+Option (Ctrl+Alt) with the digits 1 to 5, each a
// numbered slot from 0 that the user binds to a channel identifier.
//
// The bindings live in the user defaults under "hotkeyChannels", a list of identifiers
// by slot with "" for an unbound slot. The list is read from the store once (again only
// when another store is installed) and kept here; every change updates it and writes it
// whole. Main thread only.
//
// The combinations are registered once, at creation, whether bound or not, and stay
// registered for the life of the process. A press reaches onHotkeyPressed with its slot
// on the main thread; what the slot means is the owner's business.
class HotkeyManager final {
  public:
    static constexpr int slotCount = 5;
    static constexpr const char* channelsKey = "hotkeyChannels";

    // Makes a manager, makes it the one that receives presses (an earlier one stops
    // hearing them), installs the press handler on the hotkey event target and registers
    // the five combinations. Without a target, or where the desktop refuses a
    // combination, that registration is silently absent and the rest works.
    static std::shared_ptr<HotkeyManager> create();

    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Called with the slot of each press; a press while it is empty is dropped.
    std::function<void(int slot)> onHotkeyPressed;

    // Delivers a press of the given slot to onHotkeyPressed.
    void handleHotkey(int slot);

    // The identifier bound to the slot; none for an unbound slot or one beyond the table.
    std::optional<std::string> channelId(int slot) const;
    // Binds the slot to the identifier, or unbinds it when there is none. Other slots are
    // left alone, so one identifier may stand in several. A slot outside the stored table
    // is ignored.
    void setChannel(std::optional<std::string> id, int slot);
    // The lowest slot bound to the identifier. "" finds the lowest unbound slot.
    std::optional<int> slot(const std::string& id) const;

    // Tells the desktop what the slot's shortcut does, for desktops that show it.
    void describeSlot(int slot, const std::string& description);
    // The keys the desktop says trigger the slot, when the user chose others than asked.
    std::optional<std::string> slotTrigger(int slot) const;
    // Which keys press the slot; unassigned without a hotkey target.
    HotkeyAssignment slotAssignment(int slot) const;
    // Whether shortcuts can work at all on this desktop.
    bool shortcutsAvailable() const;
    // True once the desktop has answered and bound keys to no slot at all.
    bool shortcutsUnassigned() const;
    // Called on the main thread when availability or a slot's trigger changed.
    std::function<void()> onShortcutsChanged;

    // Each slot's registration, absent where it was refused.
    const std::array<std::optional<HotkeyRef>, slotCount>& hotKeyRefs() const {
        return hotKeyRefs_;
    }

  private:
    HotkeyManager() = default;

    // The stored table, padded with unbound slots to at least slotCount entries. A value
    // that is not a list of text counts as no table at all.
    const std::vector<std::string>& storedIds() const;
    void registerAllHotkeys();

    // Virtual key codes of the digit keys 1 to 5 on the Apple layout; 22 is the 6 key.
    static constexpr std::array<std::uint32_t, slotCount> keyCodes{18, 19, 20, 21, 23};
    static constexpr std::uint32_t signature = fourCharCode("KSTM");
    static constexpr std::uint32_t modifiers = hotkeyControlModifier | hotkeyOptionModifier;

    std::array<std::optional<HotkeyRef>, slotCount> hotKeyRefs_{};
    // The table as read from, or last written to, the store it came from.
    mutable std::vector<std::string> ids_;
    mutable std::weak_ptr<UserDefaults> idsFrom_;
    mutable bool idsRead_ = false;
};

}  // namespace kestrum
