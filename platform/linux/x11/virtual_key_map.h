// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace kestrum::linux {

// The X keysym of the key at a virtual key code of the Apple keyboard layout. Those codes
// name key positions; only the digit row is known here, which is what the framework
// registers. None for any other code.
std::optional<unsigned long> keysymForVirtualKey(std::uint32_t keyCode);

// The X modifier mask for the framework's hotkey*Modifier bits: Control is Control, Option
// is Alt (Mod1), Command is Super (Mod4), Shift is Shift. None when a bit has no match.
std::optional<unsigned int> x11ModifiersFor(std::uint32_t modifiers);

}  // namespace kestrum::linux
