// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/shell/url_session.h"

namespace kestrum::linux {

// The desktop's URL session: libcurl's multi interface on one worker thread of its
// own, however many requests come. Certificates are always verified; no cookie,
// cache or anything else is kept, in memory beyond a connection or on disk. What is
// held is bounded: a server that never answers keeps at most maxTransfers requests on
// the network and maxWaiting behind them, and refuses the rest. Destroying the session
// (also at process exit, when it is the installed shared instance) abandons what is
// left and returns at once.
class CurlURLSession final : public URLSession {
  public:
    struct Options {
        std::size_t maxTransfers = 6;
        std::size_t maxWaiting = 26;
        // A PEM file of the certificate authorities to trust; empty: the system's bundle.
        std::string caBundle;
    };

    CurlURLSession();
    explicit CurlURLSession(Options options);
    ~CurlURLSession() override;
    CurlURLSession(const CurlURLSession&) = delete;
    CurlURLSession& operator=(const CurlURLSession&) = delete;

    void send(URLRequest request, URLCompletion completion = {}) override;

    // Requests accepted and not finished: on the network or waiting for a turn.
    std::size_t pendingCount() const;

    // The system's bundle of trusted certificate authorities, or "" when none of the
    // usual places has one (libcurl's built-in default then applies).
    static std::string systemCABundle();

  private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
    std::once_flag started_;
    std::thread thread_;
};

}  // namespace kestrum::linux
