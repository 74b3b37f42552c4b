// SPDX-License-Identifier: GPL-3.0-or-later
// Saving part of the time-shift window: mpv's dump-cache writes the cached packets of a
// span as they came from the server, remuxed into the container the file's extension
// names, on mpv's own threads while playback goes on. mpv answers the command once the
// writing has ended, but a writer that ran out of room may still call it done, so the
// file's size is checked against what the span must at least hold.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/shell/dispatch.h"
#include "platform/linux/mpv/mpv_player.h"

namespace kestrum::linux {
namespace {

// Distinct from the 0 of every other asynchronous command; one counter for all players,
// whose replies never mix anyway.
std::atomic<std::uint64_t> nextCacheDumpReply{1};

// A whole file holds at least this share of what the bitrate gives for the span.
constexpr double kLeastShareOfSpan = 0.8;

std::string fixedSeconds(double seconds) {
    // Without the locale: the user's may write a decimal comma.
    char text[64];
    auto written =
        std::to_chars(text, text + sizeof text - 1, seconds, std::chars_format::fixed, 3);
    *written.ptr = '\0';
    return text;
}

// Why a file of at least leastBytes did not come to be in its folder, as the system
// would say it.
std::string whyNotWritten(const std::string& path, std::int64_t leastBytes) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) return std::strerror(errno);
    if (space.f_flag & ST_RDONLY) return std::strerror(EROFS);
    if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
    // What is left now is what the partial file did not take.
    struct stat written {};
    std::int64_t have = ::stat(path.c_str(), &written) == 0 ? written.st_size : 0;
    auto left =
        static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
    if (have + left < leastBytes || left < 64 * 1024) return std::strerror(ENOSPC);
    return "the stream's bytes could not be written";
}

}  // namespace

void MpvPlayer::writeStreamBytes(double fromSeconds, double toSeconds, const std::string& path,
                                 std::function<void(const std::string& problem)> done) {
    if (cacheDumpDone_) {
        runOnMain([done = std::move(done)] { done("a save is already under way"); });
        return;
    }
    if (!core_) {  // the stream has not opened yet: nothing is held
        runOnMain([done = std::move(done)] { done("the stream has not opened yet"); });
        return;
    }
    double bitrate = 0;
    if (mpv_get_property(core_, "audio-bitrate", MPV_FORMAT_DOUBLE, &bitrate) < 0) bitrate = 0;
    cacheDumpLeastBytes_ = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(kLeastShareOfSpan * bitrate / 8 * (toSeconds - fromSeconds)));
    cacheDumpDone_ = std::move(done);
    cacheDumpPath_ = path;
    cacheDumpProblem_.clear();
    cacheDumpReply_ = nextCacheDumpReply.fetch_add(1);
    std::string from = fixedSeconds(fromSeconds), to = fixedSeconds(toSeconds);
    const char* command[] = {"dump-cache", from.c_str(), to.c_str(), path.c_str(), nullptr};
    if (mpv_command_async(core_, cacheDumpReply_, command) < 0)
        finishCacheDump("the stream's cache cannot be saved");
}

void MpvPlayer::noteCacheDumpLog(const mpv_event_log_message& message) {
    if (!cacheDumpDone_ || message.log_level > MPV_LOG_LEVEL_ERROR) return;
    // The recorder's own words on a failed write, when it says any.
    if (std::string_view(message.prefix).find("record") == std::string_view::npos) return;
    std::string text = message.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    cacheDumpProblem_ = text;
}

void MpvPlayer::cacheDumpReplied(const mpv_event& event) {
    if (!cacheDumpDone_ || event.reply_userdata != cacheDumpReply_) return;
    if (event.error < 0 && cacheDumpProblem_.empty()) cacheDumpProblem_ = "not written";
    // The size is looked at off the main loop: the folder may be on a slow disk.
    runInBackground([weak = weak_from_this(), path = cacheDumpPath_, least = cacheDumpLeastBytes_,
                     failed = !cacheDumpProblem_.empty(), back = MainThreadReturn()]() mutable {
        struct stat written {};
        bool whole = !failed && ::stat(path.c_str(), &written) == 0 && written.st_size >= least;
        std::string problem = whole ? std::string() : whyNotWritten(path, least);
        back.post([weak, problem] {
            if (auto self = weak.lock()) self->finishCacheDump(problem);
        });
    });
}

void MpvPlayer::finishCacheDump(std::string problem) {
    auto done = std::exchange(cacheDumpDone_, nullptr);
    cacheDumpReply_ = 0;
    if (!done) return;
    // Always later, never inside the call that ended it (the player may be going away).
    runOnMain([done = std::move(done), problem = std::move(problem)] { done(problem); });
}

std::string MpvPlayer::streamFileExtension() const {
    auto codec = property("audio-codec-name");
    if (!codec) return {};
    if (*codec == "mp3" || *codec == "mp3float") return "mp3";
    if (*codec == "aac" || *codec == "aac_fixed") return "aac";
    if (*codec == "vorbis") return "ogg";
    if (*codec == "opus") return "opus";
    if (*codec == "flac") return "flac";
    // Matroska takes any codec's packets as they are.
    return "mka";
}

}  // namespace kestrum::linux
