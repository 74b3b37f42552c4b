// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrum::testing {

struct RecordedHTTPRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case), or "".
    std::string header(const std::string& name) const;
    std::size_t headerCount(const std::string& name) const;
};

struct HTTPReply {
    enum class Behaviour {
        answer,    // the whole reply, then the connection closes
        hang,      // read the request, then never answer while the server lives
        truncate,  // announce the whole body, send half of it and close
    };
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    Behaviour behaviour = Behaviour::answer;
    std::vector<std::pair<std::string, std::string>> extraHeaders;

    static HTTPReply answer(int status, std::string contentType, std::string body) {
        HTTPReply reply;
        reply.status = status;
        reply.contentType = std::move(contentType);
        reply.body = std::move(body);
        return reply;
    }
    static HTTPReply hanging() {
        HTTPReply reply;
        reply.behaviour = Behaviour::hang;
        return reply;
    }
};

// An HTTP/1.1 server on 127.0.0.1 at a port of its own (port 0 bound, so parallel tests
// never collide). It records every request and answers it with what the handler returns,
// on a thread of its own. One request per connection.
class RecordingHTTPServer {
  public:
    using Handler = std::function<HTTPReply(const RecordedHTTPRequest&)>;

    // Without a handler every request gets an empty 202.
    explicit RecordingHTTPServer(Handler handler = {});
    ~RecordingHTTPServer();
    RecordingHTTPServer(const RecordingHTTPServer&) = delete;
    RecordingHTTPServer& operator=(const RecordingHTTPServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path = "/") const;

    std::vector<RecordedHTTPRequest> requests() const;
    std::size_t requestCount() const;
    // Connections accepted so far, answered or not.
    std::size_t connectionCount() const;
    // Blocks until at least count requests have arrived; false when the time is up.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  private:
    void serve();

    Handler handler_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedHTTPRequest> requests_;
    std::size_t connections_ = 0;
    std::thread thread_;
};

// A local port on which nothing listens (a collector that is down): bound, then released.
std::uint16_t unusedLocalPort();

}  // namespace kestrum::testing
