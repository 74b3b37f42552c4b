// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "tests/support/desktop_env.h"

namespace kestrum::testing {

// A private PulseAudio server with one null sink and no hardware, for tests that play
// through a real sound server and count its clients. While it lives, PULSE_SERVER points
// the process (and libmpv's audio output) at it.
class PrivateSoundServer {
  public:
    // Whether the server and its command-line client are installed.
    static bool available();

    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Clients connected now, not counting the one that asks.
    int clients();
    // Streams playing into the sink now.
    int playbackStreams();

  private:
    int countLines(const char* what);

    TemporaryDirectory directory_;
    ChildProcess daemon_;
    std::string previousServer_;
    bool hadPreviousServer_ = false;
    std::string previousConfig_;
    bool hadPreviousConfig_ = false;
};

}  // namespace kestrum::testing
