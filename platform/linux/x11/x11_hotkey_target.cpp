// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/x11_hotkey_target.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/linux/x11/virtual_key_map.h"
#include "platform/linux/x11/x11_error_trap.h"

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
    // The GLib side of the connection. Xlib reads events into its own queue during
    // other calls too (an XSync, say), so an idle socket does not mean no events:
    // prepare and check ask Xlib's queue as well as the socket.
    struct Source {
        GSource base;
        Connection* connection;
        gpointer socketTag;
    };

    Display* display = nullptr;
    Source* source = nullptr;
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

        static GSourceFuncs functions = {&prepare, &check, &dispatch, nullptr, nullptr, nullptr};
        source = reinterpret_cast<Source*>(g_source_new(&functions, sizeof(Source)));
        source->connection = this;
        source->socketTag = g_source_add_unix_fd(&source->base, ConnectionNumber(display),
                                                 GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_name(&source->base, "X11 hotkeys");
        g_source_attach(&source->base, nullptr);
    }

    ~Connection() {
        g_source_destroy(&source->base);
        g_source_unref(&source->base);
        XCloseDisplay(display);
    }

    static gboolean prepare(GSource* base, gint* timeout) {
        *timeout = -1;
        Display* display = reinterpret_cast<Source*>(base)->connection->display;
        XFlush(display);
        return XEventsQueued(display, QueuedAlready) > 0;
    }

    static gboolean check(GSource* base) {
        auto* source = reinterpret_cast<Source*>(base);
        Display* display = source->connection->display;
        if (XEventsQueued(display, QueuedAlready) > 0) return TRUE;
        // A hang-up is passed to Xlib as well, which then ends the process like any X
        // client whose server went away.
        return g_source_query_unix_fd(base, source->socketTag) != 0 && XPending(display) > 0;
    }

    static gboolean dispatch(GSource* base, GSourceFunc, gpointer) {
        reinterpret_cast<Source*>(base)->connection->readEvents();
        return G_SOURCE_CONTINUE;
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
