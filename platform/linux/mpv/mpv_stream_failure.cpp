// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_stream_failure.h"

#include <mpv/client.h>

#include <cctype>

namespace kestrum::linux {
namespace {

// Enough for the messages of one failed open; older ones say nothing about it.
constexpr std::size_t kKeptMessages = 16;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// "HTTP 404" from ffmpeg's "HTTP error 404 Not Found".
std::string httpStatus(const std::string& message) {
    auto at = message.find("HTTP error ");
    std::string code;
    for (auto i = at + 11;
         i < message.size() && std::isdigit(static_cast<unsigned char>(message[i])); ++i) {
        code += message[i];
    }
    return code.empty() ? "HTTP error" : "HTTP " + code;
}

}  // namespace

void MpvStreamFailure::note(std::string_view prefix, std::string_view level,
                            std::string_view text) {
    if (level != "error" && level != "warn" && level != "fatal") return;
    std::string message(prefix);
    message += ": ";
    message += text;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    messages_.push_back(std::move(message));
    if (messages_.size() > kKeptMessages) messages_.pop_front();
}

void MpvStreamFailure::noteHttpStatus(long status) {
    note("server", "error", "HTTP error " + std::to_string(status));
}

void MpvStreamFailure::noteUnreachable(const std::string& cause) {
    unreachable_ = cause;
}

MediaFailure MpvStreamFailure::classify(int endReason, int error, bool started) const {
    // A live stream has no end: once it has played, an end of any kind is a lost
    // connection (the stream layer has already tried to reopen it by itself).
    // No sound output is no fault of the stream, and reopening it cannot help: the
    // desktop's sound server refused us (or there is none).
    using Kind = MediaFailureKind;
    if (error == MPV_ERROR_AO_INIT_FAILED) return {"no sound output", true, Kind::noSoundOutput};
    for (const std::string& message : messages_) {
        if (contains(message, "initialize audio device"))
            return {"no sound output", true, Kind::noSoundOutput};
    }
    if (started) return {"connection lost", false, Kind::connection};
    if (unreachable_ == "certificate not trusted") return {unreachable_, true, Kind::certificate};
    if (!unreachable_.empty()) return {unreachable_, false};
    // The cause nearest the end counts: earlier messages may be retries that led to it.
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        const std::string& message = *it;
        // GnuTLS and OpenSSL word certificate problems differently; both name it.
        if (contains(message, "certificate") || contains(message, "Certificate")) {
            return {"certificate not trusted", true, Kind::certificate};
        }
        if (contains(message, "tls: ")) return {"secure connection failed", false};
        if (contains(message, "HTTP error ")) {
            std::string status = httpStatus(message);
            bool gone = status == "HTTP 404" || status == "HTTP 410";
            return {status, false, gone ? Kind::notFound : Kind::serverError};
        }
        if (contains(message, "Connection refused")) return {"connection refused", false};
        if (contains(message, "timed out")) return {"no answer from the server", false};
        if (contains(message, "resolve") || contains(message, "Name or service not known")) {
            return {"server name not found", false};
        }
        if (contains(message, "unreachable") || contains(message, "No route to host")) {
            return {"no network", false};
        }
        if (contains(message, "Connection reset")) return {"connection reset", false};
    }
    switch (error) {
        case MPV_ERROR_UNKNOWN_FORMAT:
        case MPV_ERROR_NOTHING_TO_PLAY:
            return {"no audio in the stream", false, Kind::noAudio};
        default:
            break;
    }
    if (endReason == MPV_END_FILE_REASON_EOF) return {"the stream ended at once", false};
    return {"could not open the stream", false};
}

}  // namespace kestrum::linux
