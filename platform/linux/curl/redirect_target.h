// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kestrum::linux {

struct RedirectQuery {
    std::string url;
    std::string userAgent;
    // Certificates trusted for HTTPS; empty: the system's bundle.
    std::string caFile;
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
};

// Where the server sends a request for the address on (the absolute address of its
// redirect), asked once without following it; none when it answers otherwise or not at
// all. Blocks for at most the query's timeout: call it off the main thread.
std::optional<std::string> redirectTarget(const RedirectQuery& query);

// Whether following a redirect from one address to the other gives up encryption.
bool isDowngrade(const std::string& from, const std::string& to);

}  // namespace kestrum::linux
