// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/live_stream_fixture.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrum::testing {
namespace {

namespace fs = std::filesystem;

// Runs a Python server as a child process and steers it through two pipes with a line protocol:
// ask() writes one command and waits for one line back, and the public controls build the command
// and use the answer. start() finds the fixture, makes a work directory and, for TLS, a
// certificate, then spawns the server and learns its port from its first line; shutDown() undoes
// as much of that as was done. Answers are matched to commands only by order, so one must be read
// even where it is ignored.
constexpr const char* kPython = "/usr/bin/python3";  // Debian's, whatever is first on PATH
constexpr const char* kServerScript = "live_stream_server.py";

// Takes the given directory or the environment variable as it stands, and otherwise looks for the
// server script from the executable's folder upward, stopping short of the root. If the link
// cannot be read, the path is empty and the search ends in the exception.
std::string findFixtureDirectory(const std::string& given) {
    if (!given.empty()) return given;
    if (const char* fromEnvironment = std::getenv("KESTRUM_LIVE_STREAM_FIXTURE_DIR")) {
        return fromEnvironment;
    }
    std::error_code error;
    fs::path directory = fs::read_symlink("/proc/self/exe", error).parent_path();
    for (; !directory.empty() && directory != directory.root_path();
         directory = directory.parent_path()) {
        fs::path candidate = directory / "tests" / "fixtures" / "live_stream";
        if (fs::exists(candidate / kServerScript, error)) return candidate.string();
    }
    throw std::runtime_error("live-stream fixture not built (target live_stream_fixture)");
}

// Runs a command to its end without touching any main loop; throws when it fails.
void runQuietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    gint status = 0;
    GError* error = nullptr;
    gboolean ran = g_spawn_sync(
        nullptr, args.data(), nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (!ran) {
        std::string message = error ? error->message : "spawn failed";
        g_clear_error(&error);
        throw std::runtime_error(argv[0] + ": " + message);
    }
    if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error(argv[0] + " failed");
}

std::string makeWorkDirectory() {
    // mkdtemp replaces the X's in the string itself, so pattern becomes the name of the directory
    // made.
    std::string pattern = (fs::temp_directory_path() / "live-stream-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

// Inverts clockTone with rounding: 655 Hz gives 17.75, so second 18. The double modulo wraps
// results outside the minute: 1500 Hz gives 60 and then 0, and 280 Hz gives -1 and then 59.
int LiveStreamFixture::clockSecond(double frequency) {
    int second = static_cast<int>(std::lround((frequency - 300) / 20));
    return ((second % 60) + 60) % 60;
}

// The inner fmod keeps the sign of its argument, so a period is added and the remainder taken
// again: -5 becomes 595 and gives 12100 Hz, while 605 becomes 5 and gives 300 Hz.
double LiveStreamFixture::clockGlidePitch(double programmeSeconds) {
    return kClockGlideBase +
           kClockGlideHzPerSecond *
               std::fmod(std::fmod(programmeSeconds, kClockGlidePeriod) + kClockGlidePeriod,
                         kClockGlidePeriod);
}

// Undoes clockGlidePitch within one period: 300 Hz gives 5 seconds, whether the programme was at 5
// or at 605.
double LiveStreamFixture::clockGlideTime(double frequency) {
    return (frequency - kClockGlideBase) / kClockGlideHzPerSecond;
}

double LiveStreamFixture::clockNow() {
    std::string answer = ask("clock");
    try {
        return std::stod(answer);
    } catch (const std::exception&) {
        throw std::runtime_error("live-stream server: clock: " + answer);
    }
}

LiveStreamFixture::LiveStreamFixture() : LiveStreamFixture(Options{}) {}

LiveStreamFixture::LiveStreamFixture(Options options) : options_(std::move(options)) {
    // A server that died must fail the test, not kill it on the next command.
    signal(SIGPIPE, SIG_IGN);
    // A constructor that throws gets no destructor call, so the child, pipes and work directory
    // made so far have to be cleared up here.
    try {
        start();
    } catch (...) {
        shutDown();
        throw;
    }
}

void LiveStreamFixture::start() {
    std::string directory = findFixtureDirectory(options_.directory);
    mediaDirectory_ = directory + "/media";
    workDirectory_ = makeWorkDirectory();
    std::vector<std::string> argv = {kPython,         directory + "/" + kServerScript,
                                     "--media",       directory + "/media",
                                     "--burst-bytes", std::to_string(options_.burstBytes)};
    if (options_.clock) argv.push_back("--clock");
    if (options_.tls) {
        certificateFile_ = workDirectory_ + "/certificate.pem";
        std::string key = workDirectory_ + "/key.pem";
        // The subjectAltName is the host that url() uses, so a client that trusts this certificate
        // can also match the address.
        runQuietly({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                    certificateFile_, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1"});
        argv.insert(argv.end(), {"--tls-cert", certificateFile_, "--tls-key", key});
    }
    if (options_.icy) argv.push_back("--icy");

    std::vector<char*> args;
    // These pointers reach into argv, so they are taken after the last argument is added; another
    // insertion could move the strings.
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    // The server reads its commands from its standard input and exits when that closes,
    // so it cannot outlive this process.
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid, &toServer_, &fromServer_, nullptr, &error)) {
        std::string message = error ? error->message : "spawn failed";
        g_clear_error(&error);
        throw std::runtime_error("live-stream server: " + message);
    }
    pid_ = pid;
    // An empty command writes nothing and just waits for the server's first line; "port 40123"
    // gives 40123.
    std::string greeting = ask("");
    if (greeting.rfind("port ", 0) != 0)
        throw std::runtime_error("live-stream server did not start");
    port_ = std::stoi(greeting.substr(5));
}

LiveStreamFixture::~LiveStreamFixture() {
    shutDown();
}

void LiveStreamFixture::shutDown() {
    // Closing the command pipe is what tells the server to exit, so it comes before the wait. A
    // child still running after three seconds is killed, and the second waitpid reaps it.
    if (toServer_ >= 0) close(toServer_);
    if (fromServer_ >= 0) close(fromServer_);
    toServer_ = fromServer_ = -1;
    if (pid_ > 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }
    if (!workDirectory_.empty()) {
        std::error_code ignored;
        fs::remove_all(workDirectory_, ignored);
        workDirectory_.clear();
    }
}

std::string LiveStreamFixture::url(const std::string& mount) const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           mount;
}

std::string LiveStreamFixture::ask(const std::string& command) {
    if (!command.empty()) {
        std::string line = command + "\n";
        // With SIGPIPE ignored, a write to a dead server returns -1 and ends up here as an
        // exception.
        if (write(toServer_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("live-stream server is gone");
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Text past the newline stays in pending_ for the next call, and an answer split over
        // several reads is joined there.
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string answer = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return answer;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("live-stream server does not answer");
        pollfd readable{fromServer_, POLLIN, 0};
        // A timeout and an interrupting signal both go back to the deadline check, which decides
        // whether to give up.
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fromServer_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("live-stream server is gone");
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

int LiveStreamFixture::askNumber(const std::string& command) {
    std::string answer = ask(command);
    try {
        return std::stoi(answer);
    } catch (const std::exception&) {
        throw std::runtime_error("live-stream server: " + command + ": " + answer);
    }
}

int LiveStreamFixture::connections(const std::string& mount) {
    return askNumber("connections " + mount);
}

int LiveStreamFixture::openStreams(const std::string& mount) {
    return askNumber("open " + mount);
}

int LiveStreamFixture::dropConnections() {
    return askNumber("drop");
}

void LiveStreamFixture::redirect(const std::string& mount, const std::string& url) {
    ask("redirect " + mount + (url.empty() ? "" : " " + url));
}

void LiveStreamFixture::serveDocument(const std::string& path, const std::string& contentType,
                                      const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Hex keeps newlines and spaces in the content from splitting the command, and the unsigned
    // type keeps bytes from 0x80 up from becoming negative indexes. An A and a newline go out as
    // 410a; empty content leaves the argument out.
    for (unsigned char byte : bytes) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    ask("document " + path + " " + contentType + (hex.empty() ? "" : " " + hex));
}

void LiveStreamFixture::holdStreams(bool held) {
    ask(held ? "hold" : "release");
}

std::string LiveStreamFixture::userAgent(const std::string& mount) {
    return ask("user-agent " + mount);
}

void LiveStreamFixture::setFault(const std::string& mode) {
    std::string answer = ask("fault " + mode);
    // Anything but ok is thrown along with the mode, so a fault the server turned down cannot pass
    // for one in force.
    if (answer != "ok")
        throw std::runtime_error("live stream fixture: fault " + mode + ": " + answer);
}

void LiveStreamFixture::setLeadingTag(std::size_t bytes) {
    std::string answer = ask("id3 " + std::to_string(bytes));
    if (answer != "ok") throw std::runtime_error("live stream fixture: id3: " + answer);
}

int LiveStreamFixture::acceptedConnections() {
    return askNumber("accepted");
}

int LiveStreamFixture::openConnections() {
    return askNumber("open-now");
}

int LiveStreamFixture::peakOpenConnections() {
    return askNumber("peak-open");
}

void LiveStreamFixture::setStreamTitle(const std::string& mount, const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Sent as hex like a document's bytes, so the title may hold any byte: 0xE9 goes out as e9. An
    // empty title sends the mount alone.
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    std::string answer = ask("title " + mount + (hex.empty() ? "" : " " + hex));
    if (answer != "ok") throw std::runtime_error("live stream fixture: title: " + answer);
}

int LiveStreamFixture::failedHandshakes() {
    return askNumber("handshake-failures");
}

}  // namespace kestrum::testing
