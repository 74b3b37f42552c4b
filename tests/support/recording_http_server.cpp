// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/recording_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace kestrum::testing {
namespace {

bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// Also drops the carriage return that stays on a header line split at the newline: " 12" followed
// by one becomes "12".
std::string trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

int listenOnLoopback(std::uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below learns which.
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0) {
        close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// Accepted sockets are non-blocking, so a full send buffer is waited out with poll, up to 5
// seconds each time. On a timeout or a closed peer it gives up silently.
void sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        pollfd writable{fd, POLLOUT, 0};
        if (poll(&writable, 1, 5000) <= 0) return;
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test program.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Has no destructor that closes fd; serve() does that.
struct Connection {
    int fd = -1;
    std::string buffer;
    bool answered = false;  // a hanging request stays open but is not parsed again
};

// A complete request in the buffer, or false while more bytes are needed.
bool parseRequest(const std::string& buffer, RecordedHTTPRequest& request) {
    auto headerEnd = buffer.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return false;
    std::istringstream head(buffer.substr(0, headerEnd));
    std::string line;
    std::getline(head, line);
    std::istringstream requestLine(line);
    requestLine >> request.method >> request.target;
    std::size_t contentLength = 0;
    while (std::getline(head, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::string value = trim(line.substr(colon + 1));
        if (sameName(name, "Content-Length")) contentLength = std::stoul(value);
        request.headers.emplace_back(name, value);
    }
    // The 4 is the CRLF CRLF that ends the headers: with headerEnd at 60 and a Content-Length of
    // 5, the buffer must hold 69 bytes.
    if (buffer.size() < headerEnd + 4 + contentLength) return false;
    request.body = buffer.substr(headerEnd + 4, contentLength);
    return true;
}

}  // namespace

std::string RecordedHTTPRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return {};
}

// Counts repeats, which header() hides by returning the first match.
std::size_t RecordedHTTPRequest::headerCount(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(),
                      [&](const auto& header) { return sameName(header.first, name); }));
}

RecordingHTTPServer::RecordingHTTPServer(Handler handler) : handler_(std::move(handler)) {
    if (!handler_) {
        handler_ = [](const RecordedHTTPRequest&) {
            return HTTPReply::answer(202, "text/plain", "");
        };
    }
    // The listener is open before the thread runs, so a client may connect as soon as the
    // constructor returns.
    listener_ = listenOnLoopback(&port_);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    thread_ = std::thread([this] { serve(); });
}

RecordingHTTPServer::~RecordingHTTPServer() {
    // The byte wakes poll(), which has no timeout; joining before the closes keeps the thread from
    // using closed descriptors.
    char stop = 's';
    (void)!write(wakeWrite_, &stop, 1);
    thread_.join();
    close(listener_);
    close(wakeRead_);
    close(wakeWrite_);
}

std::string RecordingHTTPServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedHTTPRequest> RecordingHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t RecordingHTTPServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t RecordingHTTPServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Counts from the server's start, not from this call, so it returns at once when enough requests
// are already recorded.
bool RecordingHTTPServer::waitForRequests(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void RecordingHTTPServer::serve() {
    std::vector<Connection> connections;
    for (;;) {
        std::vector<pollfd> fds{{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& connection : connections) fds.push_back({connection.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // Goes to the end and is not in fds yet, so connections[i - 2] still matches
                // fds[i] below; it is polled from the next round on.
                connections.push_back({fd, {}, false});
                std::lock_guard lock(mutex_);
                ++connections_;
            }
        }
        // Closing waits until the loop is over, since erasing a connection inside it would shift
        // the indices.
        std::vector<int> finished;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto& connection = connections[i - 2];
            char chunk[16384];
            ssize_t n = recv(connection.fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    finished.push_back(connection.fd);
                continue;
            }
            // Later bytes are still read and dropped, else poll() would report them over and over.
            if (connection.answered) continue;
            connection.buffer.append(chunk, static_cast<std::size_t>(n));
            // A fresh one each time, because an incomplete parse may leave headers in it.
            RecordedHTTPRequest request;
            if (!parseRequest(connection.buffer, request)) continue;
            connection.answered = true;
            // Runs on the serving thread without the mutex, so a handler may call requests(), but
            // a slow one holds up the other connections. The request is recorded after it returns
            // and before the answer is sent, so waitForRequests can return ahead of the client's
            // reply.
            HTTPReply reply = handler_(request);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
            }
            arrived_.notify_all();
            if (reply.behaviour == HTTPReply::Behaviour::hang) continue;

            std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                                   reasonPhrase(reply.status) + "\r\n";
            response += "Content-Type: " + reply.contentType + "\r\n";
            response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            for (const auto& [name, value] : reply.extraHeaders)
                response += name + ": " + value + "\r\n";
            response += "Connection: close\r\n\r\n";
            // Content-Length above gives the full size even when truncating: a 10-byte body is
            // announced as 10 and sent as 5.
            response += reply.behaviour == HTTPReply::Behaviour::truncate
                            ? reply.body.substr(0, reply.body.size() / 2)
                            : reply.body;
            sendAll(connection.fd, response);
            finished.push_back(connection.fd);
        }
        for (int fd : finished) {
            close(fd);
            std::erase_if(connections, [&](const Connection& c) { return c.fd == fd; });
        }
    }
    // Hanging requests that the client has not closed end here.
    for (const auto& connection : connections) close(connection.fd);
}

// Binds a port the kernel offers and lets it go at once, so it is free but not reserved.
std::uint16_t unusedLocalPort() {
    std::uint16_t port = 0;
    close(listenOnLoopback(&port));
    return port;
}

}  // namespace kestrum::testing
