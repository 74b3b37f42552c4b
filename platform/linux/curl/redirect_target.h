// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::linux {

struct RedirectQuery {
    std::string url;
    std::string userAgent;
    // Certificates trusted for HTTPS; empty: the system's bundle.
    std::string caFile;
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
};

// What the server answers a request for the address, asked once without following it.
struct ServerAnswer {
    long status = 0;  // the HTTP status; 0 when no answer came
    // Where a redirect sends the request on (an absolute address); none for any other
    // answer.
    std::optional<std::string> redirect;
    // Why no answer came, in the player's words ("connection refused", "server name not
    // found", "certificate not trusted", ...); empty when one came or the cause is
    // unknown. Told by the transfer itself, so it does not depend on the log's language
    // or on another stream's messages.
    std::string unreachable;
};

// Blocks for at most the query's timeout: call it off the main thread.
ServerAnswer askServer(const RedirectQuery& query);

// Whether the address is an https:// one (in any case).
bool isSecureAddress(std::string_view url);

// Whether following a redirect from one address to the other gives up encryption.
bool isDowngrade(const std::string& from, const std::string& to);

// Whether the address is one the player may open: http:// or https:// (in any case)
// with a host. Everything else (local files, other protocols, the media library's own
// nested forms such as "lavf://", "concat:" or "data:") is refused, wherever the
// address came from: a station list, a redirect or a playlist.
bool isWebAddress(std::string_view url);

}  // namespace kestrum::linux
