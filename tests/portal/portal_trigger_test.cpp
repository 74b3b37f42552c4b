// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/portal/portal_trigger.h"

#include <gtest/gtest.h>

#include "core/hotkeys/hotkey_event_target.h"
#include "platform/linux/portal/desktop_hotkey_target.h"

namespace kestrum::testing {
namespace {

// Turns key codes and modifier bits into the text of a portal trigger, and picks the portal or X11
// route from two session strings. Both are checked as plain input and result, with no session or
// bus running.
constexpr std::uint32_t kCtrlAlt = hotkeyControlModifier | hotkeyOptionModifier;

TEST(PortalTrigger, NamesTheAppleDigitRowAndItsModifiers) {
    struct Case {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        std::optional<std::string> expected;
    };
    // Modifiers come first, joined by plus signs, and the digit last: 29 with shift and command
    // gives SHIFT+LOGO+0. What cannot be named in full gives no trigger at all, not a part of one.
    const Case cases[] = {
        {18, kCtrlAlt, "CTRL+ALT+1"},
        {21, kCtrlAlt, "CTRL+ALT+4"},
        {23, kCtrlAlt, "CTRL+ALT+5"},  // 23, not 22, is the 5 key
        {22, kCtrlAlt, "CTRL+ALT+6"},
        {29, hotkeyShiftModifier | hotkeyCommandModifier, "SHIFT+LOGO+0"},
        {18, 0, "1"},
        {0, kCtrlAlt, std::nullopt},  // a letter: not named here
        {18, 0x4000, std::nullopt},   // a modifier without a name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linux::portalTrigger(c.keyCode, c.modifiers), c.expected)
            << c.keyCode << " " << c.modifiers;
    }
}

TEST(HotkeyRoute, WaylandSessionsGoThroughThePortal) {
    using linux::HotkeyRoute;
    // Either string is enough alone; the other may be null.
    EXPECT_EQ(linux::hotkeyRouteFor("wayland-0", nullptr), HotkeyRoute::portalFirst);
    EXPECT_EQ(linux::hotkeyRouteFor(nullptr, "wayland"), HotkeyRoute::portalFirst);
    // An empty display name counts as unset, so the second string decides.
    EXPECT_EQ(linux::hotkeyRouteFor("", "x11"), HotkeyRoute::x11);
    EXPECT_EQ(linux::hotkeyRouteFor(nullptr, nullptr), HotkeyRoute::x11);
}

}  // namespace
}  // namespace kestrum::testing
