// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/shell/utf8.h"
#include "platform/linux/x11/x11_error_trap.h"
#include "platform/linux/x11/x11_event_source.h"

namespace kestrum::linux {
namespace {

// ISO Latin-1, which STRING is; characters beyond it become "?".
std::string latin1Of(std::string_view utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        auto sequence = utf8SequenceAt(utf8, at);
        if (!sequence) {
            out += '?';
            ++at;
            continue;
        }
        out += sequence->second <= 0xFF ? static_cast<char>(sequence->second) : '?';
        at += sequence->first;
    }
    return out;
}

}  // namespace

struct X11Clipboard::Connection {
    enum AtomName { clipboard, targets, utf8String, text, timestamp, stamp, atomCount };

    Display* display = nullptr;
    Window window = None;
    std::unique_ptr<X11EventSource> events;
    Atom atoms[atomCount] = {};
    // The text to offer once the server has given the moment to take the clipboard at.
    std::optional<std::string> pending;
    std::string offered;
    bool owned = false;
    Time ownedSince = CurrentTime;
    // The largest property one request can carry, less room for the request itself.
    std::size_t maxPropertyBytes = 0;

    explicit Connection(Display* openedDisplay) : display(openedDisplay) {
        char names[atomCount][24] = {"CLIPBOARD", "TARGETS",   "UTF8_STRING",
                                     "TEXT",      "TIMESTAMP", "_KESTRUM_CLIPBOARD_TIME"};
        char* list[atomCount];
        for (int i = 0; i < atomCount; ++i) list[i] = names[i];
        XInternAtoms(display, list, atomCount, False, atoms);
        long maxRequest = XExtendedMaxRequestSize(display);
        if (maxRequest == 0) maxRequest = XMaxRequestSize(display);
        maxPropertyBytes = static_cast<std::size_t>(maxRequest) * 4 - 64;

        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly,
                               CopyFromParent, CWEventMask, &attributes);

        events =
            std::make_unique<X11EventSource>(display, "X11 clipboard", [this] { readEvents(); });
    }

    ~Connection() {
        events.reset();
        // Closing the connection destroys the window, and with it the selection.
        XCloseDisplay(display);
    }

    // Taking a selection wants the time of the user's action, which the server alone
    // knows: an empty append to a property of our window brings it back in the
    // PropertyNotify, without waiting here for the answer.
    void copy(const std::string& text) {
        pending = text;
        static const unsigned char nothing = 0;
        XChangeProperty(display, window, atoms[stamp], XA_STRING, 8, PropModeAppend, &nothing, 0);
        XFlush(display);
    }

    void readEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
                case PropertyNotify:
                    if (event.xproperty.window == window && event.xproperty.atom == atoms[stamp])
                        takeClipboard(event.xproperty.time);
                    break;
                case SelectionRequest:
                    answer(event.xselectionrequest);
                    break;
                case SelectionClear:
                    // A clear from before our latest taking is about an earlier one.
                    if (event.xselectionclear.window == window &&
                        event.xselectionclear.selection == atoms[clipboard] &&
                        event.xselectionclear.time >= ownedSince) {
                        owned = false;
                        offered.clear();
                    }
                    break;
                default:
                    break;
            }
        }
    }

    void takeClipboard(Time time) {
        if (!pending) return;
        offered = std::move(*pending);
        pending.reset();
        XSetSelectionOwner(display, atoms[clipboard], window, time);
        // The server ignores a taking older than the current owner's.
        owned = XGetSelectionOwner(display, atoms[clipboard]) == window;
        ownedSince = time;
        if (!owned) offered.clear();
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Clients of before ICCCM 2 name no property: the target's name serves.
        Atom property = request.property != None ? request.property : request.target;
        bool ours = owned && request.owner == window && request.selection == atoms[clipboard] &&
                    (request.time == CurrentTime || request.time >= ownedSince);
        // The requestor may have gone already; its window is no reason to stop.
        X11ErrorTrap trap(display);
        if (ours && store(request.requestor, request.target, property)) reply.property = property;
        XSendEvent(display, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&reply));
        trap.sync();
    }

    // Puts the offered text in the form the target names on the requestor's property;
    // false for a target this owner does not serve.
    bool store(Window requestor, Atom target, Atom property) {
        if (target == atoms[targets]) {
            Atom served[] = {atoms[targets], atoms[timestamp], atoms[utf8String], XA_STRING,
                             atoms[text]};
            XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(served), std::size(served));
            return true;
        }
        if (target == atoms[timestamp]) {
            long time = static_cast<long>(ownedSince);
            XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&time), 1);
            return true;
        }
        std::string bytes;
        Atom type = None;
        if (target == atoms[utf8String] || target == atoms[text]) {
            bytes = offered;
            type = atoms[utf8String];
        } else if (target == XA_STRING) {
            bytes = latin1Of(offered);
            type = XA_STRING;
        } else {
            return false;
        }
        // A title is a line; text too large for one request would need the incremental
        // transfer, which no line ever does.
        if (bytes.size() > maxPropertyBytes) return false;
        XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
        return true;
    }
};

X11Clipboard::X11Clipboard(const std::optional<std::string>& displayName) {
    if (Display* display = XOpenDisplay(displayName ? displayName->c_str() : nullptr)) {
        connection_ = std::make_unique<Connection>(display);
    }
}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::isConnected() const {
    return connection_ != nullptr;
}

bool X11Clipboard::ownsClipboard() const {
    return connection_ && connection_->owned;
}

void X11Clipboard::copyText(const std::string& text) {
    if (connection_) connection_->copy(text);
}

}  // namespace kestrum::linux
