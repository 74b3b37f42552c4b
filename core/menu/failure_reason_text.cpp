// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/failure_reason_text.h"

#include "core/shell/localized.h"

namespace kestrum {
namespace {

// Each key is spelled out, so the catalogs' template finds it.
std::string textOf(const std::string& reason) {
    // The comparisons are exact, including case: "Connection refused" would match nothing here and
    // come back untranslated.
    if (reason == "connection refused") return localizedString("reason_connection_refused");
    if (reason == "connection lost") return localizedString("reason_connection_lost");
    if (reason == "connection reset") return localizedString("reason_connection_reset");
    if (reason == "certificate not trusted")
        return localizedString("reason_certificate_not_trusted");
    if (reason == "could not open the stream") return localizedString("reason_could_not_open");
    if (reason == "no answer from the server") return localizedString("reason_no_answer");
    if (reason == "no audio from the server") return localizedString("reason_no_audio_from_server");
    if (reason == "no audio in the stream") return localizedString("reason_no_audio_in_stream");
    if (reason == "no network") return localizedString("reason_no_network");
    if (reason == "no sound output") return localizedString("reason_no_sound_output");
    // Keys are not derived from the phrases, as this pair shows, so a new phrase needs its own
    // line here. Its key must start with "reason_", because localizedFailureReason recognises a
    // missing translation by that prefix.
    if (reason == "redirected to an unencrypted address")
        return localizedString("reason_insecure_redirect");
    if (reason == "redirected to an unsupported address")
        return localizedString("reason_unsupported_redirect");
    if (reason == "the stream names an unsupported address")
        return localizedString("reason_stream_names_unsupported");
    if (reason == "unsupported address") return localizedString("reason_unsupported_address");
    if (reason == "secure connection failed")
        return localizedString("reason_secure_connection_failed");
    if (reason == "server name not found") return localizedString("reason_server_name_not_found");
    if (reason == "the player refused to open the stream")
        return localizedString("reason_player_refused");
    if (reason == "the server stopped sending")
        return localizedString("reason_server_stopped_sending");
    if (reason == "the stream ended at once") return localizedString("reason_ended_at_once");
    if (reason == "no media engine") return localizedString("reason_no_media_engine");
    // An unknown reason passes through whole, so a text such as "HTTP 404" comes out as it went
    // in.
    return reason;
}

}  // namespace

// A table without the entry (an older catalog) gives back its key: the English words then.
std::string localizedFailureReason(const std::string& reason) {
    std::string text = textOf(reason);
    // If "no network" has no entry, text is "reason_no_network" and the caller gets "no network"
    // back. An unknown reason that happens to start with the prefix is unharmed, as both branches
    // then hold the same text. A translation must not itself begin with "reason_", or it would be
    // dropped for the English phrase.
    return text.starts_with("reason_") ? reason : text;
}

}  // namespace kestrum
