// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/hotkeys/hotkey_manager.h"

#include <algorithm>
#include <utility>

#include "core/hotkeys/hotkey_event_handler.h"
#include "core/hotkeys/user_defaults.h"
#include "core/shell/logger.h"

namespace kestrum {

std::shared_ptr<HotkeyManager> HotkeyManager::create() {
    std::shared_ptr<HotkeyManager> manager(new HotkeyManager());
    hotkeyManagerInstance() = manager;
    if (auto target = Service<HotkeyEventTarget>::get()) {
        target->installHandler(hotkeyEventHandler, nullptr);
        // Weak: the target outlives no manager it serves, but a replaced one must not be
        // kept by it.
        std::weak_ptr<HotkeyManager> weak = manager;
        target->setChangeHandler([weak] {
            auto current = weak.lock();
            if (current && current->onShortcutsChanged) current->onShortcutsChanged();
        });
    }
    manager->registerAllHotkeys();
    return manager;
}

void HotkeyManager::handleHotkey(int slot) {
    if (onHotkeyPressed) onHotkeyPressed(slot);
}

std::optional<std::string> HotkeyManager::channelId(int slot) const {
    const auto& ids = storedIds();
    if (slot < 0 || static_cast<std::size_t>(slot) >= ids.size()) return std::nullopt;
    if (ids[static_cast<std::size_t>(slot)].empty()) return std::nullopt;
    return ids[static_cast<std::size_t>(slot)];
}

void HotkeyManager::setChannel(std::optional<std::string> id, int slot) {
    auto defaults = Service<UserDefaults>::get();
    if (!defaults) return;
    auto ids = storedIds();
    if (slot < 0 || static_cast<std::size_t>(slot) >= ids.size()) return;
    ids[static_cast<std::size_t>(slot)] = id ? std::move(*id) : std::string();
    std::vector<DefaultsValue> values(ids.begin(), ids.end());
    // The store serves a change from memory until it is written, and also while writing
    // fails; so does the table kept here.
    ids_ = std::move(ids);
    defaults->setArray(channelsKey, values);
}

std::optional<int> HotkeyManager::slot(const std::string& id) const {
    const auto& ids = storedIds();
    auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return std::nullopt;
    return static_cast<int>(found - ids.begin());
}

void HotkeyManager::describeSlot(int slot, const std::string& description) {
    if (slot < 0 || slot >= slotCount) return;
    if (auto target = Service<HotkeyEventTarget>::get())
        target->describeHotkey({signature, static_cast<std::uint32_t>(slot)}, description);
}

std::optional<std::string> HotkeyManager::slotTrigger(int slot) const {
    if (slot < 0 || slot >= slotCount) return std::nullopt;
    auto target = Service<HotkeyEventTarget>::get();
    if (!target) return std::nullopt;
    return target->triggerDescription({signature, static_cast<std::uint32_t>(slot)});
}

HotkeyAssignment HotkeyManager::slotAssignment(int slot) const {
    auto target = Service<HotkeyEventTarget>::get();
    if (slot < 0 || slot >= slotCount || !target) return HotkeyAssignment::unassigned;
    return target->assignment({signature, static_cast<std::uint32_t>(slot)});
}

bool HotkeyManager::shortcutsUnassigned() const {
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slotAssignment(slot) != HotkeyAssignment::unassigned) return false;
    }
    return true;
}

bool HotkeyManager::shortcutsAvailable() const {
    auto target = Service<HotkeyEventTarget>::get();
    return target && target->isAvailable();
}

const std::vector<std::string>& HotkeyManager::storedIds() const {
    auto defaults = Service<UserDefaults>::get();
    if (idsRead_ && idsFrom_.lock() == defaults) return ids_;
    idsRead_ = true;
    idsFrom_ = defaults;
    auto& ids = ids_;
    ids.clear();
    if (auto values = defaults ? defaults->array(channelsKey) : std::nullopt) {
        // Position is slot, whatever else stands in the list: an entry that is no
        // channel's id (a number, null, a hand-edited slip) leaves its slot unbound and
        // the others as they were. The file is kept as it was, as the next binding writes
        // the list back without it.
        std::string unusable;
        for (std::size_t slot = 0; slot < values->size(); ++slot) {
            const auto* text = std::get_if<std::string>(&(*values)[slot]);
            ids.push_back(text ? *text : std::string());
            if (!text) unusable += (unusable.empty() ? "" : ", ") + std::to_string(slot + 1);
        }
        if (!unusable.empty()) {
            std::string why = "\"" + std::string(channelsKey) + "\" has no channel for slot " +
                              unusable + "; those shortcuts are unbound";
            log(LogLevel::warning, "hotkeys", why);
            defaults->keepCopyBeforeNextWrite(why);
        }
    }
    if (ids.size() < static_cast<std::size_t>(slotCount)) ids.resize(slotCount);
    return ids;
}

void HotkeyManager::registerAllHotkeys() {
    for (int slot = 0; slot < slotCount; ++slot) {
        std::optional<HotkeyRef> ref;
        // The target is looked up for every registration, as a desktop may hand out a new
        // one; without any, the slot simply stays unregistered.
        if (auto target = Service<HotkeyEventTarget>::get()) {
            EventHotKeyID id{signature, static_cast<std::uint32_t>(slot)};
            ref = target->registerHotkey(keyCodes[static_cast<std::size_t>(slot)], modifiers, id);
        }
        hotKeyRefs_[static_cast<std::size_t>(slot)] = ref;
    }
}

}  // namespace kestrum
