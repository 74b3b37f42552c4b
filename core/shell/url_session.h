// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/shell/service.h"

namespace kestrum {

// One HTTP request as the framework hands it to the desktop's transport.
struct URLRequest {
    std::string method = "GET";
    std::string url;
    // Sent as given; a header named here replaces the transport's own of that name.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The whole exchange, connecting included; a request still running then fails.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    // Whether the session may remember cookies from, or answer from a cache for, this
    // request. Every framework request leaves both off: nothing about it is kept.
    bool useCookies = false;
    bool useCache = false;
    // How much of the answer's body to keep. 0 keeps none (the answer is not read);
    // a body longer than a non-zero limit fails the request, so an endless or hostile
    // answer cannot fill the memory.
    std::size_t responseBodyLimit = 0;
};

struct URLResponse {
    // True when an HTTP answer arrived whole; false for a refused connection, a time-out,
    // a bad certificate, a truncated body, a body over the limit or a dropped request.
    bool completed = false;
    long status = 0;  // the HTTP status, 0 without an answer
    std::vector<std::uint8_t> body;
    // Why a request failed when the session itself could not send it (its network
    // library could not be loaded); empty otherwise.
    std::string problem;
};

// Called once on one of the session's own threads, never on the thread that sent
// the request; it must not block for long.
using URLCompletion = std::function<void(URLResponse)>;

// The transport for analytics events and picture downloads. send never waits for the
// network: it queues the request and returns. A session may refuse work when too
// much is waiting (its completion then reports a failure), and a session being
// destroyed drops what it still holds without calling those completions.
class URLSession {
  public:
    virtual ~URLSession() = default;
    virtual void send(URLRequest request, URLCompletion completion = {}) = 0;
};

}  // namespace kestrum
