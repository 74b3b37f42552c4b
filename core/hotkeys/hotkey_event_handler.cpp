// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/hotkeys/hotkey_event_handler.h"

#include "core/hotkeys/hotkey_manager.h"

namespace kestrum {

std::shared_ptr<HotkeyManager>& hotkeyManagerInstance() {
    static std::shared_ptr<HotkeyManager> instance;
    return instance;
}

HotkeyStatus hotkeyEventHandler(HotkeyHandlerChain*, const HotkeyEvent* event, void*) {
    if (!event) return hotkeyStatusNotHandled;
    EventHotKeyID pressed{};
    if (HotkeyStatus status = event->readHotKeyID(pressed); status != hotkeyStatusOk) return status;
    // The id is the slot as registered. It is passed on unchecked: the owner decides what
    // a slot it does not know means.
    if (auto manager = hotkeyManagerInstance()) manager->handleHotkey(static_cast<int>(pressed.id));
    return hotkeyStatusOk;
}

}  // namespace kestrum
