// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/shell/clipboard.h"

namespace kestrum::linux {

// The X11 CLIPBOARD selection, owned through a hidden window of the program's own X
// connection (on Wayland, XWayland's, which the compositor bridges to its clipboard).
// The connection is watched by the default GLib main context: requests for the text are
// answered on the main loop, and nothing ever waits for another client.
//
// Pasting clients get the text as UTF8_STRING (also for TEXT), as STRING (Latin-1, other
// characters as "?"), the list of these as TARGETS, and the moment of taking the
// selection as TIMESTAMP; any other target, a request older than that moment, or one
// for a selection no longer ours is refused. Another owner taking the clipboard ends
// ours: the text is dropped.
//
// Create, use and destroy it on the main thread; it must go before the X server does.
class X11Clipboard final : public Clipboard {
  public:
    // Connects to the named display, or to $DISPLAY when none is named.
    explicit X11Clipboard(const std::optional<std::string>& displayName = std::nullopt);
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Whether an X server answered; without one nothing can be copied.
    bool isConnected() const;
    // Whether the clipboard is ours, as far as the server has told.
    bool ownsClipboard() const;

    void copyText(const std::string& text) override;

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace kestrum::linux
