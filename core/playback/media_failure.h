// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrum {

// What kind of thing failed, so the listener can be told in their language; the reason
// words stay in the log.
enum class MediaFailureKind {
    connection,          // the server could not be reached, or the connection broke
    notFound,            // the server has no stream at that address (HTTP 404, 410)
    serverError,         // the server answered with another error
    certificate,         // the server's certificate is not trusted
    insecureRedirect,    // a secure stream was sent on to an address without encryption
    unsupportedAddress,  // the address (or one it led to) is no http or https address
    noAudio,             // the server sends nothing that plays, or stopped sending
    noSoundOutput,       // the desktop's sound output refused us
    noPlayer,            // nothing here can play streams at all
};

// Why a stream stopped for good, told to the player that owns it.
struct MediaFailure {
    // A few words for the log (and the tooltip): "connection refused", "HTTP 404",
    // "certificate not trusted", "no audio in the stream", "connection lost".
    std::string reason;
    // Trying the same address again cannot help soon (the server's certificate is not
    // trusted), so no automatic retries are made.
    bool permanent = false;
    MediaFailureKind kind = MediaFailureKind::connection;
};

// The string-table key of the few words that tell the listener what failed, shown after
// the channel's name ("Radio — not found").
const char* failureLabelKey(MediaFailureKind kind);

}  // namespace kestrum
