// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "core/shell/play_history_store.h"

namespace kestrum::linux {

// The titles heard, as a JSON file (history.json in the application's state folder):
//   {"titles": [{"heardAt": 1765978200, "title": "…", "channel": "…"}, …]}
// newest first. Written atomically; read with every part checked, as anyone may have
// edited it: a file that is no JSON object, is larger than maxFileBytes or nests deeper
// than a few levels gives no titles, an entry of the wrong shape or with over-long
// texts is dropped on its own, and no more than maxTitles are taken. An empty path
// keeps nothing (no state folder is known).
class PlayHistoryFile final : public PlayHistoryStore {
  public:
    static constexpr std::size_t maxFileBytes = 256 * 1024;
    static constexpr std::size_t maxTitles = 50;
    // Longer texts are no title a station sent, nor a channel's name.
    static constexpr std::size_t maxTextBytes = 1024;

    explicit PlayHistoryFile(std::filesystem::path path);

    std::vector<PlayedTitle> load() const override;
    bool save(const std::vector<PlayedTitle>& titles) const override;

  private:
    std::filesystem::path path_;
};

}  // namespace kestrum::linux
