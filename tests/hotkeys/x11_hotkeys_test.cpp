// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

// Xlib defines None and Bool as macros, so it comes after the test framework.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/hotkeys/hotkey_event_handler.h"
#include "core/hotkeys/hotkey_manager.h"
#include "platform/linux/x11/virtual_key_map.h"
#include "platform/linux/x11/x11_error_trap.h"
#include "platform/linux/x11/x11_hotkey_target.h"
#include "tests/support/desktop_env.h"
#include "tests/support/scoped_environment.h"

namespace kestrum {
namespace {

using namespace std::chrono_literals;

TEST(VirtualKeyMap, DigitRowAndModifiersMapToX11) {
    const std::pair<std::uint32_t, std::optional<unsigned long>> keys[] = {
        {18, XK_1}, {19, XK_2}, {20, XK_3},        {21, XK_4},         {23, XK_5},
        {22, XK_6}, {29, XK_0}, {0, std::nullopt}, {24, std::nullopt},
    };
    for (const auto& [code, keysym] : keys) {
        EXPECT_EQ(linux::keysymForVirtualKey(code), keysym) << code;
    }
    EXPECT_EQ(linux::x11ModifiersFor(hotkeyControlModifier | hotkeyOptionModifier),
              ControlMask | Mod1Mask);
    EXPECT_EQ(linux::x11ModifiersFor(hotkeyCommandModifier | hotkeyShiftModifier),
              Mod4Mask | ShiftMask);
    EXPECT_EQ(linux::x11ModifiersFor(hotkeyControlModifier | 0x4000), std::nullopt);
}

TEST(X11HotkeyTargetWithoutServer, RefusesQuietly) {
    for (std::optional<std::string> display :
         {std::optional<std::string>(), std::optional<std::string>(":9317")}) {
        testing::ScopedEnvironment unset{"DISPLAY", display};
        testing::ScopedEnvironment wayland{"WAYLAND_DISPLAY", "wayland-0"};
        hotkeyManagerInstance().reset();
        auto target = std::make_shared<linux::X11HotkeyTarget>();
        EXPECT_FALSE(target->isConnected());
        ScopedService<HotkeyEventTarget> hotkeyEventTargetService(target);

        auto manager = HotkeyManager::create();
        for (const auto& ref : manager->hotKeyRefs()) EXPECT_EQ(ref, std::nullopt);
    }
    hotkeyManagerInstance().reset();
}

// A private X server, the application's X11 target on it, and a manager that records
// the slots it hears.
class X11Hotkeys : public ::testing::Test {
  protected:
    void SetUp() override {
        target = std::make_shared<linux::X11HotkeyTarget>();
        ASSERT_TRUE(target->isConnected());
        Service<HotkeyEventTarget>::install(target);
        other = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(other, nullptr);
    }

    void TearDown() override {
        hotkeyManagerInstance().reset();
        Service<HotkeyEventTarget>::install(nullptr);
        target.reset();
        if (other) XCloseDisplay(other);
    }

    void createManager() {
        manager = HotkeyManager::create();
        manager->onHotkeyPressed = [this](int slot) { heard.push_back(slot); };
    }

    // Types the keys as a user would; the main loop keeps running meanwhile.
    void type(const std::string& keys) {
        int status = -1;
        testing::runCommand({"xdotool", "key", keys}, &status);
        ASSERT_EQ(status, 0) << "xdotool key " << keys;
    }

    bool heardSlots(std::size_t count) {
        return testing::spinUntil([&] { return heard.size() >= count; }, 10s);
    }

    unsigned int lockedModifiers() {
        XkbStateRec state{};
        XkbGetState(other, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

    testing::XvfbDisplay xvfb;
    std::shared_ptr<linux::X11HotkeyTarget> target;
    std::shared_ptr<HotkeyManager> manager;
    std::vector<int> heard;
    // A second client of the same server, as another application would be.
    Display* other = nullptr;
};

struct LockCase {
    const char* name;
    std::vector<std::string> lockKeys;
    unsigned int lockedMask;
};

void PrintTo(const LockCase& c, std::ostream* out) {
    *out << c.name;
}

const LockCase lockCases[] = {
    {"NoLocks", {}, 0},
    {"NumLock", {"Num_Lock"}, Mod2Mask},
    {"CapsLock", {"Caps_Lock"}, LockMask},
    {"NumLockAndCapsLock", {"Num_Lock", "Caps_Lock"}, Mod2Mask | LockMask},
};

class X11HotkeysWithLocks : public X11Hotkeys, public ::testing::WithParamInterface<LockCase> {};

TEST_P(X11HotkeysWithLocks, CtrlAltDigitsReachTheirSlots) {
    createManager();
    for (const auto& ref : manager->hotKeyRefs()) EXPECT_NE(ref, std::nullopt);
    for (const auto& key : GetParam().lockKeys) type(key);
    ASSERT_EQ(lockedModifiers(), GetParam().lockedMask) << "the lock keys took effect";

    for (const char* digit : {"1", "2", "3", "4", "5"}) type(std::string("ctrl+alt+") + digit);

    ASSERT_TRUE(heardSlots(5));
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Cases, X11HotkeysWithLocks, ::testing::ValuesIn(lockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11Hotkeys, OtherModifiersAndPlainDigitsAreNotOurs) {
    createManager();
    type("1");
    type("ctrl+1");
    type("ctrl+alt+shift+1");
    type("ctrl+alt+2");

    ASSERT_TRUE(heardSlots(1));
    EXPECT_EQ(heard, std::vector<int>{1});
}

// Holding a combination makes the server repeat the key many times a second; one hold
// must still be one press, or holding the key would toggle play and pause over and over.
TEST_F(X11Hotkeys, HoldingACombinationIsOnePress) {
    createManager();
    int status = -1;
    testing::runCommand({"xdotool", "keydown", "ctrl+alt+3", "sleep", "1.2", "keyup", "ctrl+alt+3"},
                        &status);
    ASSERT_EQ(status, 0);
    type("ctrl+alt+4");
    // Presses arrive in order: once this last one is heard, any repeat of the hold would
    // have been heard before it.
    type("ctrl+alt+1");
    ASSERT_TRUE(heardSlots(3));
    EXPECT_EQ(heard, (std::vector<int>{2, 3, 0}));
}

TEST_F(X11Hotkeys, ACombinationHeldByAnotherClientLeavesOnlyThatSlotUnregistered) {
    const KeyCode three = XKeysymToKeycode(other, XK_3);
    XGrabKey(other, three, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);

    createManager();

    EXPECT_EQ(manager->hotKeyRefs()[2], std::nullopt);
    for (int slot : {0, 1, 3, 4}) EXPECT_NE(manager->hotKeyRefs()[slot], std::nullopt) << slot;

    type("ctrl+alt+3");
    type("ctrl+alt+4");
    type("ctrl+alt+1");
    ASSERT_TRUE(heardSlots(2));
    EXPECT_EQ(heard, (std::vector<int>{3, 0}));

    bool otherGotThree = testing::spinUntil([&] {
        while (XPending(other) > 0) {
            XEvent event;
            XNextEvent(other, &event);
            if (event.type == KeyPress && event.xkey.keycode == three) return true;
        }
        return false;
    });
    EXPECT_TRUE(otherGotThree) << "the press went to the client holding the combination";

    // The other client held only the plain combination. None of the lock variants may
    // stay with us: they would swallow the key while a lock is on without delivering it.
    linux::X11ErrorTrap trap(other);
    for (unsigned int lock :
         {unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
        XGrabKey(other, three, ControlMask | Mod1Mask | lock, DefaultRootWindow(other), False,
                 GrabModeAsync, GrabModeAsync);
        EXPECT_EQ(trap.sync(), Success) << "lock variant " << lock << " was left grabbed";
    }
}

}  // namespace
}  // namespace kestrum
