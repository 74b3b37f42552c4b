// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrum::linux {

// A key combination written the way desktop portals take a preferred trigger
// ("CTRL+ALT+1"): modifiers first, then the key's name. The key is a virtual key code of
// the Apple layout and the modifiers the framework's hotkey*Modifier bits. None when the
// key or a modifier bit has no name here.
std::optional<std::string> portalTrigger(std::uint32_t keyCode, std::uint32_t modifiers);

}  // namespace kestrum::linux
