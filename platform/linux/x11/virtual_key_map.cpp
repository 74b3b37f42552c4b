// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/virtual_key_map.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

#include "core/hotkeys/hotkey_event_target.h"

namespace kestrum::linux {

std::optional<unsigned long> keysymForVirtualKey(std::uint32_t keyCode) {
    // The digit row of the Apple layout is not numbered in order: 22 is the 6 key and 23
    // the 5 key, 25 the 9 key and 26 the 7 key.
    static constexpr std::array<std::pair<std::uint32_t, unsigned long>, 10> digits{{
        {18, XK_1},
        {19, XK_2},
        {20, XK_3},
        {21, XK_4},
        {23, XK_5},
        {22, XK_6},
        {26, XK_7},
        {28, XK_8},
        {25, XK_9},
        {29, XK_0},
    }};
    for (const auto& [code, keysym] : digits) {
        if (code == keyCode) return keysym;
    }
    return std::nullopt;
}

std::optional<unsigned int> x11ModifiersFor(std::uint32_t modifiers) {
    static constexpr std::array<std::pair<std::uint32_t, unsigned int>, 4> masks{{
        {hotkeyControlModifier, ControlMask},
        {hotkeyOptionModifier, Mod1Mask},
        {hotkeyShiftModifier, ShiftMask},
        {hotkeyCommandModifier, Mod4Mask},
    }};
    unsigned int mask = 0;
    for (const auto& [bit, x11Mask] : masks) {
        if (modifiers & bit) {
            mask |= x11Mask;
            modifiers &= ~bit;
        }
    }
    if (modifiers != 0) return std::nullopt;
    return mask;
}

}  // namespace kestrum::linux
