// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/x11_hotkey_target.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/x11/virtual_key_map.h"
#include "platform/linux/x11/x11_error_trap.h"
#include "platform/linux/x11/x11_event_source.h"

namespace kestrum::linux {
namespace {

// The modifiers a combination is told apart by. Lock keys and mouse buttons are not
// among them, nor the keyboard group bits XKB adds to the state.
constexpr unsigned int combinationModifiers =
    ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The modifier bit NumLock sets on this server; Mod2 on nearly every keymap.
unsigned int numLockMask(Display* display) {
    unsigned int mask = 0;
    KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int modifier = 0; numLock != 0 && modifier < 8; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                    mask = 1u << modifier;
            }
        }
        XFreeModifiermap(map);
    }
    return mask ? mask : Mod2Mask;
}

class GrabbedKeyEvent final : public HotkeyEvent {
  public:
    explicit GrabbedKeyEvent(EventHotKeyID id) : id_(id) {}
    HotkeyStatus readHotKeyID(EventHotKeyID& out) const override {
        out = id_;
        return hotkeyStatusOk;
    }

  private:
    EventHotKeyID id_;
};

}  // namespace

struct X11HotkeyTarget::Connection {
    struct Grab {
        KeyCode keycode;
        unsigned int modifiers;
        EventHotKeyID id;
    };
    struct Handler {
        HotkeyEventHandler function;
        void* userData;
    };

    Display* display = nullptr;
    std::unique_ptr<X11EventSource> events;
    unsigned int lockMasks[4] = {};
    std::vector<Grab> grabs;
    std::vector<Handler> handlers;
    std::optional<unsigned int> heldKeycode;
    std::uint64_t nextRef = 1;

    explicit Connection(Display* openedDisplay) : display(openedDisplay) {
        // Repeats of a held key then come as presses alone, told apart by the held key.
        XkbSetDetectableAutoRepeat(display, True, nullptr);
        unsigned int numLock = numLockMask(display);
        lockMasks[0] = 0;
        lockMasks[1] = LockMask;
        lockMasks[2] = numLock;
        lockMasks[3] = LockMask | numLock;

        events = std::make_unique<X11EventSource>(display, "X11 hotkeys", [this] { readEvents(); });
    }

    ~Connection() {
        events.reset();
        XCloseDisplay(display);
    }

    void readEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress) {
                // A held key repeats; only its first press counts.
                if (heldKeycode == event.xkey.keycode) continue;
                heldKeycode = event.xkey.keycode;
                deliver(event.xkey);
            } else if (event.type == KeyRelease) {
                if (isRepeatRelease(event.xkey)) continue;
                if (heldKeycode == event.xkey.keycode) heldKeycode.reset();
            } else if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            }
        }
    }

    // Servers that cannot report repeats without releases send each repeat as a release
    // and a press with the same time stamp.
    bool isRepeatRelease(const XKeyEvent& release) {
        if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(display, &next);
        return next.type == KeyPress && next.xkey.keycode == release.keycode &&
               next.xkey.time == release.time;
    }

    void deliver(const XKeyEvent& key) {
        unsigned int pressed = key.state & combinationModifiers & ~(lockMasks[3]);
        auto grab = std::find_if(grabs.begin(), grabs.end(), [&](const Grab& g) {
            return g.keycode == key.keycode && g.modifiers == pressed;
        });
        if (grab == grabs.end()) return;
        GrabbedKeyEvent event(grab->id);
        // A handler may install another, so walk a copy.
        auto chain = handlers;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (it->function(nullptr, &event, it->userData) != hotkeyStatusNotHandled) break;
        }
    }

    std::optional<HotkeyRef> grab(KeyCode keycode, unsigned int modifiers, EventHotKeyID id) {
        // A combination is registered once per process; a second registration is refused
        // and the first keeps delivering, so a later manager still hears its presses.
        bool alreadyOurs = std::any_of(grabs.begin(), grabs.end(), [&](const Grab& g) {
            return g.keycode == keycode && g.modifiers == modifiers;
        });
        if (alreadyOurs) return std::nullopt;

        Window root = DefaultRootWindow(display);
        X11ErrorTrap trap(display);
        for (unsigned int lock : lockMasks) {
            XGrabKey(display, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
        }
        if (trap.sync() != Success) {
            // Usually BadAccess: another client holds the combination in some lock state.
            // Half a registration would work or not depending on the lock keys, so none.
            for (unsigned int lock : lockMasks)
                XUngrabKey(display, keycode, modifiers | lock, root);
            trap.sync();
            return std::nullopt;
        }
        grabs.push_back({keycode, modifiers, id});
        return HotkeyRef{nextRef++};
    }
};

X11HotkeyTarget::X11HotkeyTarget(const std::optional<std::string>& displayName) {
    if (Display* display = XOpenDisplay(displayName ? displayName->c_str() : nullptr)) {
        connection_ = std::make_unique<Connection>(display);
    }
}

X11HotkeyTarget::~X11HotkeyTarget() = default;

bool X11HotkeyTarget::isConnected() const {
    return connection_ != nullptr;
}

void X11HotkeyTarget::installHandler(HotkeyEventHandler handler, void* userData) {
    if (connection_ && handler) connection_->handlers.push_back({handler, userData});
}

std::optional<HotkeyRef> X11HotkeyTarget::registerHotkey(std::uint32_t keyCode,
                                                         std::uint32_t modifiers,
                                                         EventHotKeyID id) {
    if (!connection_) return std::nullopt;
    auto keysym = keysymForVirtualKey(keyCode);
    auto mask = x11ModifiersFor(modifiers);
    if (!keysym || !mask) return std::nullopt;
    KeyCode keycode = XKeysymToKeycode(connection_->display, *keysym);
    if (keycode == 0) return std::nullopt;
    return connection_->grab(keycode, *mask, id);
}

}  // namespace kestrum::linux
