// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/menu.h"
#include "core/shell/play_history_store.h"

namespace kestrum {

// The titles stations named while they played, newest first, kept between runs through
// the installed PlayHistoryStore, and the "Recently Played" submenu that shows them:
// choosing one copies "Title — Channel" to the Clipboard service, "Clear" forgets them.
//
// Lives on the main thread; the store is read and written in the background, one write
// at a time, so the newest list is always the last one written, and at most one write
// per writeInterval however fast a station changes its title; a list not yet written
// when it goes (the program quits) is written then.
class RecentlyPlayed final : public std::enable_shared_from_this<RecentlyPlayed> {
  public:
    static constexpr std::chrono::milliseconds writeInterval{500};
    // Kept on disk, and shown in the submenu.
    static constexpr std::size_t keptCount = 50;
    static constexpr std::size_t shownCount = 10;
    // Longest channel name taken from the store, in characters (a station list allows
    // 256 bytes, which is never more characters).
    static constexpr std::size_t maxChannelCharacters = 256;

    RecentlyPlayed();
    ~RecentlyPlayed();
    RecentlyPlayed(const RecentlyPlayed&) = delete;
    RecentlyPlayed& operator=(const RecentlyPlayed&) = delete;

    // Called when the list changed other than through note(): the store's titles have
    // arrived, or the user cleared them.
    std::function<void()> onChange;
    // Seconds since the Unix epoch; tests set their own.
    std::function<std::int64_t()> clock;

    // Reads the store's titles in the background; titles noted meanwhile stay newer.
    void load();
    // A title the channel names from now on. A title equal to the newest entry's, on
    // the same channel, is the same broadcast heard again (a resume, a reconnect) and
    // is not added twice; an empty one names nothing.
    void note(const std::string& title, const std::string& channel);
    void clear();

    std::vector<PlayedTitle> titles() const;

    // "Recently Played" and its submenu, whose entries are filled when a panel opens it:
    // a new title then changes nothing a panel shows until it looks.
    std::shared_ptr<MenuItem> menuItem();

    // Puts the entry's "Title — Channel" on the clipboard, while it is listed.
    void copy(long serial);

    // "14:05  Title — Channel", the time in the local time zone.
    static std::string entryLabel(const PlayedTitle& played);
    // "Title — Channel", as it goes to the clipboard.
    static std::string clipboardText(const PlayedTitle& played);

  private:
    struct Entry {
        PlayedTitle played;
        // Names the entry in its menu item: entries shift as titles arrive, and a click
        // on an item built before must still copy that item's title.
        long serial;
    };

    void addEntries(Menu& submenu);
    void adoptStored(std::vector<PlayedTitle> stored);
    void persist();
    void startWrite();
    void writeFinished();

    std::vector<Entry> entries_;
    long nextSerial_ = 1;
    bool loaded_ = false;
    bool clearedBeforeLoad_ = false;
    bool writing_ = false;
    bool writeScheduled_ = false;
    // Counts the changes of the list; the newest one handed to the store.
    std::uint64_t revision_ = 0;
    std::uint64_t writtenRevision_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastWriteAt_;
};

}  // namespace kestrum
