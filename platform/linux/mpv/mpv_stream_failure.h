// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "core/playback/media_engine.h"

namespace kestrum::linux {

// Names why an mpv stream stopped. mpv itself reports little more than "loading failed";
// the cause (an HTTP status, a refused connection, an untrusted certificate) is only in
// its log, so the latest warnings and errors of the stream are kept to read it from.
class MpvStreamFailure {
  public:
    // A log message of the stream's core, as mpv hands it over.
    void note(std::string_view prefix, std::string_view level, std::string_view text);
    // The HTTP status the server answered when asked by other means than the stream's.
    void noteHttpStatus(long status);
    // Why the server could not be reached, found by other means than the stream's (see
    // ServerAnswer::unreachable); it outweighs whatever the log says.
    void noteUnreachable(const std::string& cause);

    // The failure for an end of file with mpv's reason and error code, for a stream that
    // had (or had not) brought audio before.
    MediaFailure classify(int endReason, int error, bool started) const;

  private:
    std::deque<std::string> messages_;
    std::string unreachable_;
};

}  // namespace kestrum::linux
