// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/shell/service.h"

namespace kestrum {

// Status of a hotkey event handler or of reading an event: 0 is success.
using HotkeyStatus = std::int32_t;
inline constexpr HotkeyStatus hotkeyStatusOk = 0;
// The handler did not take the event; the target offers it to the next handler.
inline constexpr HotkeyStatus hotkeyStatusNotHandled = -9874;
// The event carries no hotkey identifier.
inline constexpr HotkeyStatus hotkeyStatusParameterNotFound = -9870;

// Four characters packed big-end first into one number, the usual way to write a
// signature that stays readable in a dump.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) |
           (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// Modifier bits of a key combination. The framework speaks the Apple keyboard's
// vocabulary; each desktop maps it onto its own (Control+Option is Ctrl+Alt on a PC).
inline constexpr std::uint32_t hotkeyCommandModifier = 0x0100;
inline constexpr std::uint32_t hotkeyShiftModifier = 0x0200;
inline constexpr std::uint32_t hotkeyOptionModifier = 0x0800;
inline constexpr std::uint32_t hotkeyControlModifier = 0x1000;

// What a registration is known by, and what its presses carry back.
struct EventHotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    bool operator==(const EventHotKeyID&) const = default;
};

// A registration handle, opaque to the framework.
struct HotkeyRef {
    std::uint64_t value = 0;
    bool operator==(const HotkeyRef&) const = default;
};

// A hotkey press as handed to the handler.
class HotkeyEvent {
  public:
    virtual ~HotkeyEvent() = default;
    // Reads the identifier of the pressed combination into out; the status says whether
    // the event carried one.
    virtual HotkeyStatus readHotKeyID(EventHotKeyID& out) const = 0;
};

// The rest of the handler chain. No desktop realisation hands one over yet, so it is
// always null.
struct HotkeyHandlerChain;

// A handler the target calls for every press of a combination registered on it, on the
// main thread. Every argument may be null.
using HotkeyEventHandler = HotkeyStatus (*)(HotkeyHandlerChain* next, const HotkeyEvent* event,
                                            void* userData);

// Which keys, as far as the application knows, press a registration.
enum class HotkeyAssignment {
    // The combination it asked for, held by the application itself (a key grab).
    requested,
    // The ones the desktop reported (triggerDescription names them).
    reported,
    // None known yet: the desktop decides and has not answered.
    awaited,
    // None: the desktop bound no keys to it, or the registration is not in force.
    unassigned,
};

// Where global key combinations are registered and their presses delivered.
class HotkeyEventTarget {
  public:
    virtual ~HotkeyEventTarget() = default;
    // Adds a handler. The most recently installed one is offered each press first; a
    // press travels on only while handlers answer hotkeyStatusNotHandled.
    virtual void installHandler(HotkeyEventHandler handler, void* userData) = 0;
    // Registers a combination system-wide: keyCode is a virtual key code of the Apple
    // keyboard layout (18 is the 1 key), modifiers the hotkey*Modifier bits. None when the
    // desktop refuses it, for instance because another application holds it.
    virtual std::optional<HotkeyRef> registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                    EventHotKeyID id) = 0;

    // Desktops that list every application's shortcuts for the user to review show this
    // text beside the registered combination. Others ignore it.
    virtual void describeHotkey(EventHotKeyID /*id*/, const std::string& /*description*/) {}
    // The keys the user actually presses for the registration, when the desktop lets the
    // user choose them and has said which; none while the asked-for combination holds.
    virtual std::optional<std::string> triggerDescription(EventHotKeyID /*id*/) const {
        return std::nullopt;
    }
    // False when no registration on this desktop will ever be pressed, so the owner can
    // tell the user instead of offering keys that do nothing.
    virtual bool isAvailable() const { return true; }
    // Where the registration's keys stand, so that the owner names only keys that work.
    virtual HotkeyAssignment assignment(EventHotKeyID /*id*/) const {
        return HotkeyAssignment::requested;
    }
    // Called on the main thread whenever availability, an assignment or a trigger changes
    // later on, as desktops that ask the user answer long after registration.
    virtual void setChangeHandler(std::function<void()> /*handler*/) {}
};

}  // namespace kestrum
