// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/shell/play_history_store.h"

namespace kestrum::linux {

// The titles heard, as a JSON file (history.json in the application's state folder):
//   {"titles": [{"heardAt": 1765978200, "title": "…", "channel": "…"}, …]}
// newest first. Written atomically; read with every part checked, as anyone may have
// edited it: a file that is no JSON object, is larger than maxFileBytes or nests deeper
// than a few levels gives no titles, an entry of the wrong shape or with over-long
// texts is dropped on its own, and no more than maxTitles are taken. A file that gave no
// titles for any of those reasons (also one that cannot be read at all) is kept as
// history.json.invalid-<UTC time> before the first save replaces it; if it cannot be
// kept, it is not replaced. An empty path keeps nothing (no state folder is known).
class PlayHistoryFile final : public PlayHistoryStore {
  public:
    static constexpr std::size_t maxFileBytes = 256 * 1024;
    static constexpr std::size_t maxTitles = 50;
    // Longer texts are no title a station sent, nor a channel's name.
    static constexpr std::size_t maxTextBytes = 1024;
    static constexpr std::size_t keptRefusedFiles = 3;

    // Removes what earlier writers that were killed midway left beside the file.
    explicit PlayHistoryFile(std::filesystem::path path);

    std::vector<PlayedTitle> load() const override;
    bool save(const std::vector<PlayedTitle>& titles, std::uint64_t revision) const override;

  private:
    std::filesystem::path path_;
    // One save at a time, in the order of their revisions.
    mutable std::mutex mutex_;
    mutable std::uint64_t savedRevision_ = 0;
    mutable bool keepRefused_ = false;
};

}  // namespace kestrum::linux
