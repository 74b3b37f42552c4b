// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/shell/service.h"

namespace kestrum {

// The desktop's clipboard, for handing a line of text to other programs. Installed only
// where the desktop has one the program can serve; use it on the main thread.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Offers the text to whoever pastes next, until another program takes the clipboard.
    // The desktop may take a moment to accept it; nothing waits for that.
    virtual void copyText(const std::string& text) = 0;
};

}  // namespace kestrum
