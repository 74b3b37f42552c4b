// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/shell/service.h"

namespace kestrum {

// One title a station named while it played.
struct PlayedTitle {
    // When it was first heard, in seconds since the Unix epoch.
    std::int64_t heardAt = 0;
    std::string title;
    std::string channel;
    bool operator==(const PlayedTitle&) const = default;
};

// Where the titles heard are kept between runs. Both calls may block on the disk, so
// they belong on a background thread; they never throw.
class PlayHistoryStore {
  public:
    virtual ~PlayHistoryStore() = default;
    // The titles kept, newest first; empty when there are none or they cannot be read.
    virtual std::vector<PlayedTitle> load() const = 0;
    // Replaces what is kept with the titles; false when refused (the old record stays).
    // Each list carries its revision, counting up: saves may run on several threads at
    // once, and one older than a list already kept is skipped (true), so the newest list
    // is the one that stays.
    virtual bool save(const std::vector<PlayedTitle>& titles, std::uint64_t revision) const = 0;
};

}  // namespace kestrum
