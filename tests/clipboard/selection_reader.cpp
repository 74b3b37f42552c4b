// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/clipboard/selection_reader.h"

#include <gtest/gtest.h>
// Xlib defines None and Bool as macros, so it comes after the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>

#include "tests/support/desktop_env.h"

namespace kestrum::testing {
namespace {

// Plays the pasting side of an X selection over its own connection to the server. A request names
// the CLIPBOARD, a target and a property on a hidden window; the owner stores its answer in a
// property there and sends SelectionNotify, and only then is the property read. Without a
// connection request() gives no answer, while takeClipboard() and clipboardOwned() need an open
// one.
Atom atomOf(Display* display, const std::string& name) {
    return XInternAtom(display, name.c_str(), False);
}

std::string nameOf(Display* display, Atom atom) {
    char* name = XGetAtomName(display, atom);
    std::string out = name ? name : "";
    if (name) XFree(name);
    return out;
}

// Never mapped, so nothing shows; it exists because selection requests and ownership are tied to a
// window.
Window hiddenWindow(Display* display) {
    return XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
}

}  // namespace

SelectionReader::SelectionReader() : display_(XOpenDisplay(nullptr)), window_(None) {
    if (!display_) {
        ADD_FAILURE() << "no X display for the reader";
        return;
    }
    window_ = hiddenWindow(display_);
}

// Closing the connection also destroys the window and gives up any selection it owns.
SelectionReader::~SelectionReader() {
    if (display_) XCloseDisplay(display_);
}

std::optional<SelectionReader::Answer> SelectionReader::request(const std::string& target,
                                                                unsigned long time,
                                                                bool namedProperty) {
    if (!display_) return std::nullopt;
    Atom targetAtom = atomOf(display_, target);
    // Given None, the owner picks the property itself, so the answer is read from the one the
    // event names, not from this variable.
    Atom property = namedProperty ? atomOf(display_, "KESTRUM_TEST_PASTE") : None;
    XConvertSelection(display_, atomOf(display_, "CLIPBOARD"), targetAtom, property, window_, time);
    XFlush(display_);
    XEvent event;
    // Polls instead of blocking in XNextEvent, which would stop an owner living in this same
    // process from ever answering.
    bool answered = spinUntil(
        [&] { return XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event) == True; },
        std::chrono::seconds(10));
    if (!answered) return std::nullopt;
    Answer answer;
    if (event.xselection.property == None) {
        answer.refused = true;
        return answer;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 4 MiB is read; True deletes the property once it
    // has been read to its end.
    XGetWindowProperty(display_, window_, event.xselection.property, 0, 1 << 20, True,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    answer.type = type == None ? "" : nameOf(display_, type);
    answer.format = format;
    if (data && format == 8) answer.bytes.assign(reinterpret_cast<char*>(data), count);
    // Xlib hands over format 32 data as an array of longs, even where a long has 64 bits, so it
    // can be read as Atom.
    if (data && format == 32 && type == XA_ATOM) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            answer.atoms.push_back(nameOf(display_, atoms[i]));
    }
    if (data) XFree(data);
    return answer;
}

void SelectionReader::requestAndVanish(const std::string& target) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XConvertSelection(display, atomOf(display, "CLIPBOARD"), atomOf(display, target),
                      atomOf(display, "KESTRUM_TEST_PASTE"), hiddenWindow(display), CurrentTime);
    // Closing flushes the request to the server first, then destroys the window the answer was
    // meant for.
    XCloseDisplay(display);
}

void SelectionReader::takeClipboard() {
    XSetSelectionOwner(display_, atomOf(display_, "CLIPBOARD"), window_, CurrentTime);
    // Waits until the server has handled the change, so the new owner is in place on return.
    XSync(display_, False);
}

bool SelectionReader::clipboardOwned() {
    return XGetSelectionOwner(display_, atomOf(display_, "CLIPBOARD")) != None;
}

}  // namespace kestrum::testing
