// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "core/hotkeys/hotkey_event_target.h"

namespace kestrum {

class HotkeyManager;

// The manager that receives hotkey presses: the most recently created one. Holding it
// here keeps it alive for the rest of the process, since the registrations last that
// long too.
std::shared_ptr<HotkeyManager>& hotkeyManagerInstance();

// The handler HotkeyManager installs on the hotkey event target: hands the pressed
// combination's id to the current manager as its slot. Answers hotkeyStatusNotHandled
// without an event and the read's status when the event carries no identifier;
// otherwise the press is consumed, even when no manager or callback is there to act.
HotkeyStatus hotkeyEventHandler(HotkeyHandlerChain* next, const HotkeyEvent* event, void* userData);

}  // namespace kestrum
