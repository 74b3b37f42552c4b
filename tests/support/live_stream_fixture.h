// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kestrum::testing {

// A channel that plays one of the fixture's mounts (or any address a test gives it).
struct FixtureChannel {
    std::string id;
    std::string name;
    std::string url;
    bool seekable = true;
    std::string streamURL() const { return url; }
    bool supportsSeek() const { return seekable; }
};

// A local live radio server in a child process (tests/fixtures/live_stream_server.py):
// endless MP3 at real-time pace over HTTP on 127.0.0.1, on a port of its own, with a
// short burst on connect like a real radio server. Every listener of a mount hears the
// same programme. The server goes away with the fixture, or with the test process.
//
// Mounts: "/a.mp3" 440 Hz, "/b.mp3" 660 Hz, "/c.mp3" 880 Hz, and "/clock.mp3", which
// tells the programme's time by its pitch (see clockTone). 128 kbit/s mono, 44.1 kHz;
// "/low.mp3" 330 Hz at 32 kbit/s, a talk station's rate.
class LiveStreamFixture {
  public:
    struct Options {
        // Serve HTTPS with a self-signed certificate made for this fixture.
        bool tls = false;
        // Audio sent at once to a new listener.
        std::size_t burstBytes = 65536;
        // The built fixture; empty: found in the build tree above the test executable.
        std::string directory;
        // Act as an ICY server: listeners that ask get StreamTitle metadata (see
        // setStreamTitle) between the audio.
        bool icy = false;
        // Also serve "/clock", whose pitch tells the programme time (see clockGlidePitch).
        bool clock = false;
    };

    static constexpr double kToneA = 440;
    static constexpr double kToneB = 660;
    static constexpr double kToneC = 880;
    // The pitch of the clock mount in second k of each minute of its programme.
    static constexpr double clockTone(int second) { return 300 + 20 * (((second % 60) + 60) % 60); }
    // The second of the minute a clock pitch stands for (the nearest one).
    static int clockSecond(double frequency);

    // The "/clock" mount (Options::clock) glides up 20 Hz a second from 200 Hz and
    // starts again every ten minutes; its programme time counts from a little before
    // the server's start, so that a first listener's burst has audio.
    static constexpr double kClockGlideBase = 200;
    static constexpr double kClockGlideHzPerSecond = 20;
    static constexpr double kClockGlidePeriod = 600;
    static double clockGlidePitch(double programmeSeconds);
    // The programme time a pitch of "/clock" stands for, within its ten minutes.
    static double clockGlideTime(double frequency);
    // The programme time of "/clock" on air now, in seconds.
    double clockNow();

    LiveStreamFixture();
    explicit LiveStreamFixture(Options options);
    ~LiveStreamFixture();
    LiveStreamFixture(const LiveStreamFixture&) = delete;
    LiveStreamFixture& operator=(const LiveStreamFixture&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/a.mp3" (https with TLS) for the mount "/a.mp3".
    std::string url(const std::string& mount) const;
    // Streams ever opened on the mount.
    int connections(const std::string& mount);
    // Streams open on the mount right now.
    int openStreams(const std::string& mount);
    // Closes every open stream at once, as a failing server would; returns how many.
    int dropConnections();
    // Open streams go quiet (true) with their connections left open, as a stuck server's
    // do, or go on with what is live now (false).
    void holdStreams(bool held);
    // The User-Agent header of the latest stream opened on the mount.
    std::string userAgent(const std::string& mount);
    // How the server treats new connections from now on: "none" (the live stream),
    // "404", "500", "silent" (accepts, never answers), "stall" (headers, then nothing),
    // "garbage" (headers, then bytes that are no audio) or "refuse" (not listening; any
    // other mode listens again on the same port). Open streams are left alone.
    void setFault(const std::string& mode);
    // Streams opened from now on begin with an ID3v2 tag of this many bytes (0: none),
    // as stations that send a long title ahead of the audio do.
    void setLeadingTag(std::size_t bytes);
    // Requests for the mount are sent on to the address (302 Found) from now on; an empty
    // address serves the mount again.
    void redirect(const std::string& mount, const std::string& url);
    // Requests for the path are answered with the bytes as one whole document of the
    // type (a playlist, say) from now on; empty bytes serve the path no more.
    void serveDocument(const std::string& path, const std::string& contentType,
                       const std::string& bytes);
    // The local file behind a mount ("/a.mp3"), as the server reads it.
    std::string mediaFile(const std::string& mount) const { return mediaDirectory_ + mount; }
    // Connections ever accepted, in any mode.
    int acceptedConnections();
    // Connections open right now, in any mode.
    int openConnections();
    // The most connections that were open at one time.
    int peakOpenConnections();
    // TLS handshakes that failed (a client that did not trust the certificate).
    int failedHandshakes();
    // The ICY StreamTitle of the mount from now on, as these very bytes (they need not
    // be UTF-8); "" names no title. Listeners see it at the next metadata block.
    void setStreamTitle(const std::string& mount, const std::string& bytes);
    // The server's certificate (PEM), to trust it; empty without TLS.
    const std::string& certificateFile() const { return certificateFile_; }

  private:
    void start();
    void shutDown();
    std::string ask(const std::string& command);
    int askNumber(const std::string& command);

    Options options_;
    std::string workDirectory_;
    std::string certificateFile_;
    std::string mediaDirectory_;
    pid_t pid_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
    std::string pending_;
    int port_ = 0;
};

}  // namespace kestrum::testing
