// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace kestrum::testing {

// A pasting client of the X server named by $DISPLAY, asking for the CLIPBOARD as
// clients do with XConvertSelection. The GLib main context keeps running while it waits
// for an answer, so the owner may live in the test process itself.
class SelectionReader {
  public:
    struct Answer {
        // The owner refused the target (answered with no property).
        bool refused = false;
        std::string type;
        int format = 0;
        std::string bytes;
        // The atoms' names, for an answer of type ATOM.
        std::vector<std::string> atoms;
    };

    SelectionReader();
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // Asks for the target at the X server time (0: now); without an answer in time, none.
    // namedProperty false asks as clients from before ICCCM 2 did, naming no property.
    std::optional<Answer> request(const std::string& target, unsigned long time = 0,
                                  bool namedProperty = true);
    // Sends a request and closes the connection at once, as a client that quits does.
    static void requestAndVanish(const std::string& target);
    // Takes the CLIPBOARD for itself, as another program copying something does.
    void takeClipboard();
    // Whether the CLIPBOARD has an owner.
    bool clipboardOwned();

  private:
    Display* display_;
    unsigned long window_;
};

}  // namespace kestrum::testing
