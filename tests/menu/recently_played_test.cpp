// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/recently_played.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/shell/clipboard.h"
#include "tests/menu/manager_fixture.h"
#include "tests/support/manual_executor.h"

namespace kestrum::testing {
namespace {

// The store's reads and writes, each running only when the test runs its background task.
struct FakeHistoryStore final : PlayHistoryStore {
    // What load() hands back. A test fills it before the load runs; save() leaves it alone, so a
    // saved list does not come back through a later load.
    std::vector<PlayedTitle> stored;
    // Mutable because save() is const in the interface. Entry i here and entry i of revisions come
    // from the same write.
    mutable std::vector<std::vector<PlayedTitle>> saves;
    std::vector<PlayedTitle> load() const override { return stored; }
    // Records the list with its revision and reports success, so these tests follow the path where
    // writing works.
    bool save(const std::vector<PlayedTitle>& titles, std::uint64_t revision) const override {
        saves.push_back(titles);
        revisions.push_back(revision);
        return true;
    }
    mutable std::vector<std::uint64_t> revisions;
};

// Keeps each copied text in order, so a test can tell which entry was chosen and that nothing else
// was copied.
struct FakeClipboard final : Clipboard {
    std::vector<std::string> copies;
    void copyText(const std::string& text) override { copies.push_back(text); }
};

// 14:05 UTC; labels are read in UTC.
constexpr std::int64_t kFivePastTwo = 1765980300;

// Runs the real list against a fake store, a fake clipboard and an executor that moves only when
// told. There are two separate times: `now` supplies the labels, while executor->advance() makes
// delayed writes fall due. Moving one does not move the other.
class RecentlyPlayedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Labels are local times, so the zone is fixed before any is formatted; tzset() makes the
        // C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        // The clock reads `now` at each call, so a test changes the time of later titles by
        // assigning to it.
        recent->clock = [this] { return now; };
    }

    // The submenu as a panel is given it: already listed, since GNOME's panel opens no
    // submenu that is empty when shown.
    std::string shown() { return describe(*opened()); }
    std::shared_ptr<Menu> opened() {
        // Asks for the item afresh, so the submenu shows the list as it is now. A submenu obtained
        // earlier keeps its own entries.
        auto item = recent->menuItem();
        EXPECT_FALSE(item->submenu()->hasDeferredItems());
        return item->submenu();
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& played : recent->titles()) out.push_back(played.title);
        return out;
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeHistoryStore> store = std::make_shared<FakeHistoryStore>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    ScopedService<Dispatcher> dispatcherService{executor};
    ScopedService<PlayHistoryStore> storeService{store};
    ScopedService<Clipboard> clipboardService{clipboard};
    // Declared after the scoped services, so it is created while they are installed and destroyed
    // before they are withdrawn.
    std::shared_ptr<RecentlyPlayed> recent = std::make_shared<RecentlyPlayed>();
    std::int64_t now = kFivePastTwo;
};

TEST_F(RecentlyPlayedTest, OneEntryPerTitleChangeNewestFirstTenShownFiftyKept) {
    // load() only queues the read; the stored titles arrive when the executor runs.
    recent->load();
    executor->runAll();
    EXPECT_EQ(shown(), "recently_played_empty - recently_played_clear");
    EXPECT_FALSE(opened()->itemArray().back()->isEnabled()) << "nothing to clear";

    recent->note("First", "Alpha");
    recent->note("First", "Alpha");  // heard again: a resume, a reconnect
    recent->note("", "Alpha");       // the station stopped naming titles
    // Moves the label from 14:05 to 14:06 for the titles that follow.
    now += 60;
    recent->note("Second", "Alpha");
    recent->note("Second", "Beta");  // another channel's broadcast
    recent->note("First", "Alpha");  // on air again after others
    EXPECT_EQ(titles(), (std::vector<std::string>{"First", "Second", "Second", "First"}));
    EXPECT_EQ(shown(),
              "14:06  First \u2014 Alpha 14:06  Second \u2014 Beta 14:06  Second \u2014 Alpha "
              "14:05  First \u2014 Alpha - recently_played_clear");

    // Sixty more titles join the four above, so the oldest must drop out to stay at the kept
    // count.
    for (int i = 0; i < 60; ++i) recent->note("Song " + std::to_string(i), "Alpha");
    EXPECT_EQ(recent->titles().size(), RecentlyPlayed::keptCount);
    EXPECT_EQ(recent->titles().front().title, "Song 59");
    auto items = opened()->itemArray();
    // The two extra items are the separator and the clear command. Index 9 is the tenth title from
    // the top: 59 - 9 gives "Song 50".
    ASSERT_EQ(items.size(), RecentlyPlayed::shownCount + 2);
    EXPECT_EQ(items[9]->title(), "14:06  Song 50 \u2014 Alpha");
    // The first run carries out the write already queued, advancing makes the next one due, and
    // the second run carries that out with the newest list.
    executor->runAll();
    executor->advance(RecentlyPlayed::writeInterval);
    executor->runAll();
    ASSERT_FALSE(store->saves.empty());
    EXPECT_EQ(store->saves.back().size(), RecentlyPlayed::keptCount);
    EXPECT_EQ(store->saves.back().front().title, "Song 59");
}

TEST_F(RecentlyPlayedTest, ChoosingAnEntryCopiesItsTitleEvenAfterNewerOnesArrived) {
    recent->load();
    executor->runAll();
    recent->note("Old Song", "Alpha");
    // This submenu is built while "Old Song" is on top. Its first item must still copy that song
    // after "New Song" has taken the top place in the list.
    auto menuBefore = opened();
    recent->note("New Song", "Beta");
    menuBefore->itemArray()[0]->activate();
    opened()->itemArray()[0]->activate();
    EXPECT_EQ(clipboard->copies,
              (std::vector<std::string>{"Old Song \u2014 Alpha", "New Song \u2014 Beta"}));
}

TEST_F(RecentlyPlayedTest, WithoutAClipboardTheEntriesSayCopyingIsUnavailable) {
    // Hides the fixture's clipboard for this test, before any menu is built.
    ScopedService<Clipboard> noClipboard{nullptr};
    recent->load();
    executor->runAll();
    recent->note("Song", "Alpha");
    auto items = opened()->itemArray();
    EXPECT_EQ(describe(*opened()),
              "copying_unavailable - 14:05  Song \u2014 Alpha - recently_played_clear");
    // Index 0 is the notice and 1 the separator, so 2 is the title. It is disabled because it
    // could not copy, while clearing needs no clipboard.
    EXPECT_FALSE(items[2]->isEnabled());
    EXPECT_TRUE(items.back()->isEnabled());
}

TEST_F(RecentlyPlayedTest, StoredTitlesComeAfterNewerOnesAndAreCleaned) {
    // The direction override is removed and the line break becomes a space, giving "Stored Song
    // Two". The title made of blanks is dropped, so two of these three remain.
    store->stored = {
        {kFivePastTwo - 600, "Stored \u202eSong\nTwo", "Alpha"},  // as a station could not show it
        {kFivePastTwo - 900, " \t ", "Alpha"},                    // nothing left of the title
        {kFivePastTwo - 1200, "Stored One", "Beta"},
    };
    int changes = 0;
    recent->onChange = [&] { ++changes; };
    recent->load();
    // Noted while the read is still queued, so it has to be merged in front of the stored titles
    // rather than replaced by them.
    recent->note("Heard While Loading", "Gamma");
    EXPECT_TRUE(store->saves.empty()) << "a write before the load would lose the stored titles";
    executor->runAll();
    // The early title and the arriving list together cause one notification.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"Heard While Loading", "Stored Song Two", "Stored One"}));
    // The merge is written once and holds all three: one title heard during the load and two that
    // were stored.
    ASSERT_EQ(store->saves.size(), 1u);
    EXPECT_EQ(store->saves[0].size(), 3u);
}

TEST_F(RecentlyPlayedTest, WritesGoOneAtATimeAndTheLastHoldsTheNewestList) {
    recent->load();
    executor->runAll();
    // The first title starts a write at once. The other two come while it is under way and share
    // the next one, so a single background task is pending.
    recent->note("One", "Alpha");
    recent->note("Two", "Alpha");
    recent->note("Three", "Alpha");
    EXPECT_EQ(executor->pendingBackground(), 1u);
    executor->runAll();
    executor->advance(RecentlyPlayed::writeInterval);
    executor->runAll();
    ASSERT_EQ(store->saves.size(), 2u) << "the first list, then the newest";
    EXPECT_EQ(store->saves[1].size(), 3u);
}

// A station that rewrites its title twenty times a second for ten seconds costs about
// two writes a second, not two hundred; the newest list is written in the end, also
// when the program quits before its turn.
TEST_F(RecentlyPlayedTest, RapidTitlesAreWrittenAtMostTwiceASecondAndAtQuit) {
    recent->load();
    executor->runAll();
    // 200 steps of 50 ms make 10 s. At two writes a second that is about 20, and the bounds of 19
    // and 21 leave room for the first and last.
    for (int i = 0; i < 200; ++i) {
        recent->note("Title " + std::to_string(i), "Alpha");
        executor->advance(std::chrono::milliseconds(50));
        executor->runAll();
    }
    EXPECT_LE(store->saves.size(), 21u);
    EXPECT_GE(store->saves.size(), 19u);
    executor->advance(RecentlyPlayed::writeInterval);
    executor->runAll();
    EXPECT_EQ(store->saves.back().front().title, "Title 199");

    // One write goes at once, the next waits its turn; the program quits meanwhile and
    // waits for the write under way (the store keeps the higher revision).
    recent->note("Heard Just Before Quitting", "Alpha");
    recent->note("Heard Last", "Alpha");
    // Destroying the list while one write is queued and a newer list waits must still get the
    // newer list to the store.
    recent.reset();
    executor->runAll();
    // The two writes may finish in either order, so the newest is found by its highest revision,
    // not by its place at the end.
    auto newest = std::max_element(store->revisions.begin(), store->revisions.end()) -
                  store->revisions.begin();
    EXPECT_EQ(store->saves[static_cast<std::size_t>(newest)].front().title, "Heard Last");
}

TEST_F(RecentlyPlayedTest, ClearEmptiesTheListAndTheStoreAlsoBeforeTheLoad) {
    store->stored = {{kFivePastTwo, "Stored", "Alpha"}};
    recent->load();
    // Clearing before the read has run must also discard what the read brings back.
    recent->clear();
    executor->runAll();
    EXPECT_TRUE(recent->titles().empty()) << "the stored titles arrived after Clear";
    recent->note("Song", "Alpha");
    executor->runAll();
    auto clearItem = opened()->itemArray().back();
    ASSERT_TRUE(clearItem->isEnabled());
    // The menu command has to empty the stored list as well, so the last write is an empty list.
    clearItem->activate();
    executor->advance(RecentlyPlayed::writeInterval);
    executor->runAll();
    EXPECT_TRUE(recent->titles().empty());
    EXPECT_TRUE(store->saves.back().empty());
}

// Goes through the whole manager: the title comes from the stream and the channel name from the
// channel playing at that moment.
TEST_F(ManagerTest, TitlesOnAirJoinRecentlyPlayedWithTheirChannel) {
    auto clipboard = std::make_shared<FakeClipboard>();
    ScopedService<Clipboard> clipboardService{clipboard};
    auto manager = startedManager();
    findItem(menu(), "Alpha")->activate();
    startStreams();
    // The byte 0x96 is an en dash in Windows-1252 and not valid UTF-8 by itself, so it must come
    // out as U+2013. Sending the title twice still gives one entry.
    engine->player(0)->fireStreamTitle("Band \x96 Song");
    engine->player(0)->fireStreamTitle("Band \x96 Song");
    findItem(menu(), "Beta")->activate();
    startStreams();
    engine->player(1)->fireStreamTitle("News");

    auto recent = findItem(menu(), "recently_played");
    ASSERT_NE(recent, nullptr);
    recent->submenu()->addDeferredItems();
    const auto& entries = recent->submenu()->itemArray();
    // Two titles, the separator and the clear command.
    ASSERT_EQ(entries.size(), 4u);
    // Only the end is compared, since this test does not fix the time in the label.
    EXPECT_TRUE(entries[0]->title().ends_with("  News \u2014 Beta")) << entries[0]->title();
    EXPECT_TRUE(entries[1]->title().ends_with("  Band \u2013 Song \u2014 Alpha"));
    entries[1]->activate();
    EXPECT_EQ(clipboard->copies, std::vector<std::string>{"Band \u2013 Song \u2014 Alpha"});
}

}  // namespace
}  // namespace kestrum::testing
