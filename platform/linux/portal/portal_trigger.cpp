// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/portal/portal_trigger.h"

#include <array>
#include <utility>

#include "core/hotkeys/hotkey_event_target.h"

namespace kestrum::linux {

// Builds the trigger text from two table lookups: the key code must match one of ten digit keys,
// then each known modifier bit that is set adds its name and a plus sign, in table order, and the
// key's name ends the text. Control and Shift with code 23 give "CTRL+SHIFT+5"; no modifiers give
// just "5".
std::optional<std::string> portalTrigger(std::uint32_t keyCode, std::uint32_t modifiers) {
    // The Apple layout's digit row is not numbered in order (22 is 6, 23 is 5).
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 10> digits{{
        {18, "1"},
        {19, "2"},
        {20, "3"},
        {21, "4"},
        {23, "5"},
        {22, "6"},
        {26, "7"},
        {28, "8"},
        {25, "9"},
        {29, "0"},
    }};
    // In the order desktops write them.
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 4> names{{
        {hotkeyControlModifier, "CTRL"},
        {hotkeyOptionModifier, "ALT"},
        {hotkeyShiftModifier, "SHIFT"},
        {hotkeyCommandModifier, "LOGO"},
    }};
    const char* key = nullptr;
    for (const auto& [code, name] : digits) {
        if (code == keyCode) key = name;
    }
    if (!key) return std::nullopt;
    std::string trigger;
    std::uint32_t named = 0;
    for (const auto& [bit, name] : names) {
        if (!(modifiers & bit)) continue;
        trigger += name;
        trigger += '+';
        named |= bit;
    }
    // named holds the bits that found a name, so a difference means a bit the table lacks.
    // Dropping it silently would ask for another combination than the one registered.
    if (named != modifiers) return std::nullopt;
    return trigger + key;
}

}  // namespace kestrum::linux
