// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/recent_audio_saver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/shell/dispatch.h"
#include "core/shell/host_system.h"
#include "core/shell/localized.h"
#include "core/shell/logger.h"
#include "core/shell/notifications.h"
#include "core/shell/utf8.h"

namespace kestrum {
namespace {

namespace fs = std::filesystem;

// Names longer than this are cut (at a character's start): file systems allow 255 bytes.
constexpr std::size_t kLongestChannelPart = 120;

// Moves the finished file to the first free name of "<stem>.<ext>", "<stem> (2).<ext>", …
// so an earlier save of the same minute is never replaced. Gives the name used.
std::string placeFinished(const fs::path& partial, const fs::path& wanted, std::error_code& error) {
    // Numbering starts at 2 because the plain name counts as the first: with "X 09.30.mka" and "X
    // 09.30 (2).mka" present, the loop stops at "X 09.30 (3).mka".
    fs::path target = wanted;
    for (int n = 2; n < 100 && fs::exists(target); ++n) {
        target = wanted.parent_path() / (wanted.stem().string() + " (" + std::to_string(n) + ")" +
                                         wanted.extension().string());
    }
    // The partial file lies in the same folder as the target, so this is a plain rename and no
    // bytes are copied. The returned name holds only if error is clear.
    fs::rename(partial, target, error);
    return target.string();
}

}  // namespace

// The object has to be owned by a shared_ptr from the start, since the delayed and background
// callbacks reach it through weak_from_this.
std::shared_ptr<RecentAudioSaver> RecentAudioSaver::create(std::string appName) {
    return std::shared_ptr<RecentAudioSaver>(new RecentAudioSaver(std::move(appName)));
}

// Works on the last seekable range only. Gives nothing when there is no item, no range, too short
// a window or less than a second already heard.
std::optional<RecentAudioSaver::Span> RecentAudioSaver::spanToSave(MediaPlayer& player) {
    MediaItem* item = player.currentItem();
    auto ranges = item ? item->seekableTimeRanges() : std::vector<MediaTimeRange>{};
    if (ranges.empty()) return std::nullopt;
    double start = ranges.back().start.seconds();
    double end = mediaTimeRangeGetEnd(ranges.back()).seconds();
    // Written as a negated >= so that a NaN start or end also fails the test and gives nothing.
    if (!(end - start >= kLeastWindowSeconds)) return std::nullopt;
    // What the listener has heard: up to the position, not what is read ahead of it.
    double position = player.currentTime().seconds();
    // An unknown position (NaN) counts as the end of the window. A known one is held inside it:
    // with a window of 100 to 400, position 350 saves up to 350 and position 90 gives 100, which
    // the length check below then refuses.
    double to = std::isnan(position) ? end : std::clamp(position, start, end);
    double from = std::max(start, to - kSpanSeconds);
    if (to - from < 1) return std::nullopt;
    return Span{from, to};
}

// Builds "<channel> <date> <time>.<extension>" from a channel name that may hold anything:
// separators become '-', control characters and broken UTF-8 are dropped, so "AC/DC" becomes
// "AC-DC".
std::string RecentAudioSaver::fileName(std::string_view channel, const std::tm& localTime,
                                       std::string_view extension) {
    std::string name;
    std::size_t at = 0;
    while (at < channel.size()) {
        auto sequence = utf8SequenceAt(channel, at);
        if (!sequence) {  // not UTF-8: left out
            ++at;
            continue;
        }
        auto [length, character] = *sequence;
        // Counted in bytes and checked before appending, so a character is never split: at 119
        // bytes a two-byte character ends the name there.
        if (name.size() + length > kLongestChannelPart) break;
        if (character == '/' || character == '\\') {
            name += '-';
        } else if (character >= 0x20 && character != 0x7f) {
            name.append(channel.substr(at, length));
        }
        at += length;
    }
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Reached when nothing usable is left, for example for a channel called "...", whose leading
    // dots are stripped so that the file is not hidden.
    if (name.empty()) name = "Radio";
    char when[32];
    // Hour and minute are joined by a dot, as a colon is not allowed in names on some file
    // systems.
    std::strftime(when, sizeof when, "%Y-%m-%d %H.%M", &localTime);
    return name + " " + when + "." + std::string(extension);
}

// Not a pure query: when a player exists but its window is still too short, it also arranges a
// later onChange. During a save no recheck is needed, because finished() reports the change
// itself.
bool RecentAudioSaver::possible() {
    auto source = currentSource ? currentSource() : std::nullopt;
    auto player = source ? source->player.lock() : nullptr;
    bool possible = player && !saving_ && spanToSave(*player);
    if (player && !saving_ && !possible) recheckWhenLongEnough(*player);
    return possible;
}

std::shared_ptr<MenuItem> RecentAudioSaver::menuItem(bool possible) {
    auto item =
        std::make_shared<MenuItem>(localizedString("save_recent"), possible ? saveAction : "", "");
    std::weak_ptr<RecentAudioSaver> weakSelf = weak_from_this();
    // The item holds the saver weakly, so a menu that outlives it does nothing. save() checks the
    // conditions again, as they may have changed since the item was built.
    item->setCommand([weakSelf] {
        if (auto self = weakSelf.lock()) self->save();
    });
    return item;
}

void RecentAudioSaver::recheckWhenLongEnough(MediaPlayer& player) {
    if (recheckScheduled_ || !Service<Dispatcher>::get()) return;
    auto ranges = player.currentItem() ? player.currentItem()->seekableTimeRanges()
                                       : std::vector<MediaTimeRange>{};
    double have = ranges.empty() ? 0 : ranges.back().duration.seconds();
    // Waits for the seconds still missing, within 0.5 to 10, plus 200 ms: 3 s missing gives 3200
    // ms, 40 s missing gives 10200 ms and then another round. An unknown duration counts as none.
    double wait = std::clamp(kLeastWindowSeconds - (std::isnan(have) ? 0 : have), 0.5, 10.0);
    recheckScheduled_ = true;
    std::weak_ptr<RecentAudioSaver> weakSelf = weak_from_this();
    runOnMainAfter(std::chrono::milliseconds(static_cast<long>(wait * 1000) + 200), [weakSelf] {
        if (auto self = weakSelf.lock()) {
            // Cleared before changed(), because the callback may ask possible() again, and that
            // must be able to schedule the next round.
            self->recheckScheduled_ = false;
            self->changed();
        }
    });
}

void RecentAudioSaver::save() {
    if (saving_) return;
    auto source = currentSource ? currentSource() : std::nullopt;
    auto player = source ? source->player.lock() : nullptr;
    if (!player || !spanToSave(*player)) return;
    auto host = Service<HostSystem>::get();
    std::string folder = host ? host->userMusicDirectory() : std::string();
    std::string extension = player->streamFileExtension();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The name is fixed here, so it carries the minute the save was asked for, not the one it
    // finished in.
    std::string name = fileName(source->channelName, local, extension.empty() ? "mka" : extension);
    if (folder.empty()) {
        finished((fs::path("~") / name).string(), localizedString("save_recent_no_folder"));
        return;
    }
    // Set before changed(), so that a menu redrawn by the callback already finds possible() false.
    // Each path from here on that still has the saver must end in finished(), or no further save
    // could start.
    saving_ = true;
    changed();
    // The folder may need making (a fresh account has no ~/Music): off the main loop.
    std::weak_ptr<RecentAudioSaver> weakSelf = weak_from_this();
    runAsync(
        [folder] {
            // The error_code overload reports failure without throwing, and a folder that already
            // exists is no error. An empty string means success.
            std::error_code error;
            fs::create_directories(folder, error);
            return error ? error.message() : std::string();
        },
        [weakSelf, source = *source, folder, name](std::string problem) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (!problem.empty()) {
                self->finished((fs::path(folder) / name).string(), problem);
                return;
            }
            self->write(source, folder, name);
        },
        [weakSelf, folder, name](std::exception_ptr) {
            if (auto self = weakSelf.lock())
                self->finished((fs::path(folder) / name).string(), "the folder cannot be made");
        });
}

// The player is held only weakly while the folder is made, so it is locked again and the span
// measured afresh: the stream may have ended or its window moved on.
void RecentAudioSaver::write(Source source, std::string folder, std::string name) {
    fs::path wanted = fs::path(folder) / name;
    auto player = source.player.lock();
    auto span = player ? spanToSave(*player) : std::nullopt;
    if (!span) {
        finished(wanted.string(), localizedString("save_recent_stream_gone"));
        return;
    }
    // Written under a hidden name that keeps the extension (it picks the format), and
    // given its own name only once whole.
    fs::path partial = fs::path(folder) /
                       ("." + wanted.stem().string() + ".partial" + wanted.extension().string());
    std::weak_ptr<RecentAudioSaver> weakSelf = weak_from_this();
    player->writeStreamBytes(span->from, span->to, partial.string(),
                             [weakSelf, partial, wanted](const std::string& problem) {
                                 // The work captures paths by value and not the saver, so the
                                 // partial file is renamed or removed even if the saver is gone by
                                 // then; only the report is skipped.
                                 runAsync(
                                     [partial, wanted, problem] {
                                         std::error_code error;
                                         if (!problem.empty()) {
                                             fs::remove(partial, error);
                                             return std::pair(wanted.string(), problem);
                                         }
                                         std::string placed = placeFinished(partial, wanted, error);
                                         if (error) {
                                             // A second error_code keeps the rename's message,
                                             // which the removal would otherwise overwrite.
                                             std::error_code ignored;
                                             fs::remove(partial, ignored);
                                             return std::pair(wanted.string(), error.message());
                                         }
                                         // The pair is the path and the problem; an empty problem
                                         // tells finished() that the file is in place.
                                         return std::pair(placed, std::string());
                                     },
                                     [weakSelf](std::pair<std::string, std::string> outcome) {
                                         if (auto self = weakSelf.lock())
                                             self->finished(outcome.first, outcome.second);
                                     },
                                     [weakSelf, wanted](std::exception_ptr) {
                                         if (auto self = weakSelf.lock())
                                             self->finished(wanted.string(),
                                                            "the file cannot be finished");
                                     });
                             });
}

// The common end of a save, good or bad. saving_ is cleared before changed(), so the redrawn menu
// can offer the next save.
void RecentAudioSaver::finished(const std::string& savedPath, const std::string& problem) {
    saving_ = false;
    auto notifier = Service<UserNotifier>::get();
    if (problem.empty()) {
        if (notifier) notifier->notify(localizedString("save_recent_saved"), savedPath);
    } else {
        log(LogLevel::warning, "menu",
            appName_ + ": could not save the last minutes to " + savedPath + ": " + problem);
        if (notifier) notifier->notify(localizedString("save_recent_failed"), problem);
    }
    changed();
}

void RecentAudioSaver::changed() {
    // Calls a copy, so a callback that replaces onChange does not destroy the function while it
    // runs.
    if (auto callback = onChange) callback();
}

}  // namespace kestrum
