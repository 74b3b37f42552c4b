// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/media_failure.h"

namespace kestrum {

// Turns a failure's kind into a string-table key; the kind alone decides, so a failure's reason
// and permanent flag do not alter the label.
const char* failureLabelKey(MediaFailureKind kind) {
    switch (kind) {
        case MediaFailureKind::connection:
            return "stream_failed";
        case MediaFailureKind::notFound:
            return "stream_failed_not_found";
        case MediaFailureKind::serverError:
            return "stream_failed_server_error";
        case MediaFailureKind::certificate:
            return "stream_failed_certificate";
        case MediaFailureKind::insecureRedirect:
            return "stream_failed_insecure_redirect";
        case MediaFailureKind::unsupportedAddress:
            return "stream_failed_unsupported_address";
        case MediaFailureKind::noAudio:
            return "stream_failed_no_audio";
        case MediaFailureKind::noSoundOutput:
            return "stream_failed_no_sound_output";
        case MediaFailureKind::noPlayer:
            return "stream_failed_no_player";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. The switch has no
    // default label, so compilers can warn when a new kind lacks a case.
    return "stream_failed";
}

}  // namespace kestrum
