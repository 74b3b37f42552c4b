// SPDX-License-Identifier: GPL-3.0-or-later
// Naming why an mpv stream stopped, from mpv's end-of-file report and the log lines
// libmpv 0.35 writes for each cause.
#include <gtest/gtest.h>

#include <mpv/client.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/mpv/mpv_stream_failure.h"

namespace kestrum::linux {
namespace {

// Feeds log lines to a fresh MpvStreamFailure for each case, then has it classify the end of the
// stream and compares the reason shown, whether the failure is permanent, and its kind. Many cases
// share one mpv error code and are told apart by the log alone; with no usable line, the answer
// comes from the error code or from the stream having started. The lines go in before classify is
// called, because its answer draws on them. A case that names no kind still checks for a
// connection failure.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> log;  // level, "prefix: text"
    int reason;
    int error;
    bool started;
    const char* expected;
    bool permanent;
    MediaFailureKind kind = MediaFailureKind::connection;
};

TEST(MpvStreamFailureTest, NamesTheCauseFromTheLogAndTheEndReport) {
    const int error = MPV_END_FILE_REASON_ERROR;
    const int eof = MPV_END_FILE_REASON_EOF;
    const int loading = MPV_ERROR_LOADING_FAILED;
    using Kind = MediaFailureKind;
    // "404" adds a general "Failed to open" line after the HTTP one, which must not displace the
    // more exact cause. "quiet level" carries a 404 at info level and still expects the general
    // reason, so the level counts as well as the text. "no sound output" has started, yet its own
    // error code is named rather than a lost connection.
    const Case cases[] = {
        {"404",
         {{"warn", "ffmpeg: http: HTTP error 404 Not Found\n"},
          {"error", "stream: Failed to open http://127.0.0.1/a.mp3.\n"}},
         error,
         loading,
         false,
         "HTTP 404",
         false,
         Kind::notFound},
        {"500",
         {{"warn", "ffmpeg: http: HTTP error 500 Internal Server Error\n"}},
         error,
         loading,
         false,
         "HTTP 500",
         false,
         Kind::serverError},
        {"refused",
         {{"error", "ffmpeg: tcp: Connection to tcp://127.0.0.1:1 failed: Connection refused\n"}},
         error,
         loading,
         false,
         "connection refused",
         false},
        {"certificate",
         {{"error",
           "ffmpeg: tls: The certificate is NOT trusted. The certificate issuer is unknown.\n"}},
         error,
         loading,
         false,
         "certificate not trusted",
         true,
         Kind::certificate},
        {"timeout",
         {{"warn", "ffmpeg: tcp: Connection to tcp://10.0.0.1:80 failed: Connection timed out\n"}},
         error,
         loading,
         false,
         "no answer from the server",
         false},
        {"no hint", {}, error, loading, false, "could not open the stream", false},
        {"not audio",
         {},
         error,
         MPV_ERROR_UNKNOWN_FORMAT,
         false,
         "no audio in the stream",
         false,
         Kind::noAudio},
        {"no sound output",
         {},
         error,
         MPV_ERROR_AO_INIT_FAILED,
         true,
         "no sound output",
         true,
         Kind::noSoundOutput},
        {"quiet level",
         {{"info", "ffmpeg: HTTP error 404 Not Found\n"}},
         error,
         loading,
         false,
         "could not open the stream",
         false},
        // Once it has played, an end is a lost connection, whatever the retries said.
        {"after playing",
         {{"error", "ffmpeg: tcp: Connection to tcp://127.0.0.1:1 failed: Connection refused\n"}},
         eof,
         0,
         true,
         "connection lost",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that lines noted for one cannot explain the next.
        MpvStreamFailure failure;
        // A warning that points to no cause comes first in every case. In "no hint" it is the only
        // line, and the reason has to stay the general one.
        failure.note("cplayer", "warn", "an unrelated line long before\n");
        for (const auto& [level, line] : c.log) {
            std::string text = line;
            // Splits at the first ": " only, so "ffmpeg: tcp: Connection ..." gives the prefix
            // "ffmpeg" and a text that still begins with "tcp: ". Each line in the table needs
            // that separator: without it, npos + 2 wraps round to 1 and the text would be the line
            // less its first character.
            auto colon = text.find(": ");
            failure.note(text.substr(0, colon), level, text.substr(colon + 2));
        }
        MediaFailure named = failure.classify(c.reason, c.error, c.started);
        EXPECT_EQ(named.reason, c.expected);
        EXPECT_EQ(named.permanent, c.permanent);
        EXPECT_EQ(named.kind, c.kind);
    }
}

}  // namespace
}  // namespace kestrum::linux
