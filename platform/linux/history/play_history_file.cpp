// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/history/play_history_file.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/linux/defaults/bounded_json.h"
#include "platform/linux/defaults/refused_document.h"
#include "platform/linux/defaults/regular_file.h"
#include "platform/linux/files/atomic_file.h"
#include "platform/linux/log/glib_log.h"

namespace kestrum::linux {
namespace {

// Stores the list of heard titles as one JSON document and checks what it reads back. Loading
// tests the document, then each entry; a refused document sets a flag, and the next save keeps the
// unread file aside before writing. One mutex covers both operations, the flag and the last saved
// revision.
constexpr const char* logDomain = "kestrum-history";
// The document, its list and an entry; deeper is no history file.
constexpr int maxDepth = 4;
// Times beyond the year 9999 are no moment anyone heard anything.
constexpr std::int64_t latestTime = 253402300799;

// Gives the text only for a non-empty string within the limit, which counts bytes rather than
// characters; exactly maxTextBytes still passes. The type is tested first because get_ref throws
// on a mismatch.
std::optional<std::string> boundedText(const nlohmann::json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty() || text.size() > PlayHistoryFile::maxTextBytes) return std::nullopt;
    return text;
}

// All three fields must hold up, or the entry is dropped whole; the caller then goes on with the
// next one.
std::optional<PlayedTitle> entryFrom(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto heardAt = entry.find("heardAt");
    if (heardAt == entry.end() || !heardAt->is_number_integer()) return std::nullopt;
    auto when = heardAt->get<std::int64_t>();
    // Unsigned numbers are compared in their own type, as the conversion above turns those past
    // the signed range negative: 18446744073709551615 arrives as -1.
    if (heardAt->is_number_unsigned() && heardAt->get<std::uint64_t>() > std::uint64_t(latestTime))
        return std::nullopt;
    if (when < 0 || when > latestTime) return std::nullopt;
    auto title = boundedText(entry, "title");
    auto channel = boundedText(entry, "channel");
    if (!title || !channel) return std::nullopt;
    return PlayedTitle{when, *title, *channel};
}

}  // namespace

PlayHistoryFile::PlayHistoryFile(std::filesystem::path path) : path_(std::move(path)) {
    if (!path_.empty()) removeStaleTemporaryFiles(path_);
}

std::vector<PlayedTitle> PlayHistoryFile::load() const {
    std::vector<PlayedTitle> titles;
    if (path_.empty()) return titles;
    std::lock_guard lock(mutex_);
    auto read = readRegularFile(path_, maxFileBytes);
    auto refuse = [&](const std::string& why) {
        keepRefused_ = true;
        logWarning(logDomain, "Recently played titles not read from " + path_.string() + ": " +
                                  why + "; the file is kept beside the new one at the next title");
    };
    if (!read.content) {
        // Anything but a regular file is not ours to keep or replace.
        if (read.refusal == FileRefusal::notRegular)
            logWarning(logDomain, "Recently played titles not read from " + path_.string() + ": " +
                                      describeRefusal(read, maxFileBytes));
        else if (read.refusal != FileRefusal::missing)
            refuse(describeRefusal(read, maxFileBytes));
        return titles;
    }
    auto parsed = parseBoundedJson(*read.content, maxDepth);
    // Only an object can be searched by key; for anything else the end iterator stands in, and the
    // check below refuses it before the iterator is used.
    auto list =
        parsed.document.is_object() ? parsed.document.find("titles") : parsed.document.end();
    if (!parsed.document.is_object() || list == parsed.document.end() || !list->is_array()) {
        refuse(parsed.problem ? describeJsonProblem(*parsed.problem, maxDepth)
                              : std::string("no list of titles"));
        return titles;
    }
    for (const auto& entry : *list) {
        // Counts accepted titles, so dropped entries use up no room. With the newest first, the
        // oldest are the ones cut off.
        if (titles.size() >= maxTitles) break;
        if (auto played = entryFrom(entry)) titles.push_back(std::move(*played));
    }
    return titles;
}

bool PlayHistoryFile::save(const std::vector<PlayedTitle>& titles, std::uint64_t revision) const {
    if (path_.empty()) return false;
    std::lock_guard lock(mutex_);
    // After revision 5 is saved, 4 is skipped and reported as success, while another 5 is written
    // again.
    if (revision < savedRevision_) return true;  // a newer list is kept already
    if (keepRefused_) {
        std::string failure;
        auto kept = keepRefusedDocument(path_, keptRefusedFiles, failure);
        if (!kept) {
            logWarning(logDomain, "Recently played titles not saved to " + path_.string() +
                                      ": the unread file cannot be kept aside (" + failure + ")");
            // The flag stays set, so the next save tries again to keep the file before replacing
            // it.
            return false;
        }
        logWarning(logDomain, "The unread recently played titles are kept in " + kept->string());
        // Cleared before the write: should that fail, a later save does not keep the file a second
        // time.
        keepRefused_ = false;
    }
    auto list = nlohmann::json::array();
    for (std::size_t i = 0; i < titles.size() && i < maxTitles; ++i) {
        list.push_back({{"heardAt", titles[i].heardAt},
                        {"title", titles[i].title},
                        {"channel", titles[i].channel}});
    }
    nlohmann::json document = {{"titles", std::move(list)}};
    std::string failure;
    // Titles come from stations: a broken byte must not lose the whole record.
    auto text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (writeFileAtomically(path_, text, 0600, &failure)) {
        // Recorded only once the write has succeeded; otherwise an older list arriving after a
        // failed save would be skipped although nothing newer was stored.
        savedRevision_ = revision;
        return true;
    }
    logWarning(logDomain, "Recently played titles not saved to " + path_.string() + ": " + failure);
    return false;
}

}  // namespace kestrum::linux
