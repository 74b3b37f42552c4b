// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/hotkeys/hotkey_event_handler.h"
#include "core/hotkeys/hotkey_manager.h"
#include "tests/support/fake_hotkey_platform.h"

namespace kestrum {
namespace {

using Ids = std::vector<std::optional<std::string>>;
using Values = std::vector<DefaultsValue>;

// Checks how HotkeyManager reads and writes its table of channel identifiers through a fake
// UserDefaults store. Each row of slotTableCases gives a stored array, at most one write and the
// answers expected afterwards; the parameterised test seeds the fake, creates a manager, applies
// the write, then compares the queries and what reached the store. A separate test keeps one
// manager while the store behind it is swapped and removed. The store and the manager instance are
// shared across tests, so each test has to leave both cleared.
DefaultsValue text(const char* value) {
    return std::string(value);
}

// An empty literal becomes an empty text entry, which the rows expect to read back as an unbound
// slot.
Values texts(std::initializer_list<const char*> values) {
    Values out;
    for (const char* value : values) out.push_back(text(value));
    return out;
}

// Slot numbers here count from zero, but keptNaming is message text that counts from one: the
// number 42 at index 1 is expected as "slot 2;".
struct SlotTableCase {
    const char* name;
    std::optional<Values> stored;                                     // none: no table stored
    // The two optionals differ: an empty outer one means no write at all, an empty identifier
    // inside the pair means the slot is cleared.
    std::optional<std::pair<std::optional<std::string>, int>> write;  // setChannel(id, slot)
    Ids channelIds;  // channelId(0), channelId(1), ...
    // Looking up the empty string asks for the lowest unbound slot, so {"", 2} says that slots 0
    // and 1 are taken.
    std::vector<std::pair<std::string, std::optional<int>>> slots;  // slot(id)
    std::optional<Values> storedAfter;                              // none: nothing written
    // The store is asked to keep the file as it was, naming these slots.
    const char* keptNaming = nullptr;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SlotTableCase; without it a failing case is printed as raw bytes.
void PrintTo(const SlotTableCase& c, std::ostream* out) {
    *out << c.name;
}

// A write pads a short table to five entries: {"a", "b"} with "e" put in slot 4 is stored as a, b,
// "", "", e. A longer table keeps its length, so seven entries stay seven and slot 6 can be
// written. Entries that are not text go back as empty text once something is written.
const SlotTableCase slotTableCases[] = {
    {"NoTable",
     std::nullopt,
     std::nullopt,
     Ids(7),
     {{"radio", std::nullopt}, {"", 0}},
     std::nullopt},
    {"TwoEntriesGrowToFiveOnWrite",
     texts({"a", "b"}),
     std::pair{std::optional<std::string>("e"), 4},
     {"a", "b", std::nullopt, std::nullopt, "e", std::nullopt},
     {{"e", 4}, {"", 2}},
     texts({"a", "b", "", "", "e"})},
    {"SevenEntriesAreKeptAndReachable",
     texts({"a", "b", "c", "d", "e", "f", "g"}),
     std::pair{std::optional<std::string>("z"), 6},
     {"a", "b", "c", "d", "e", "f", "z", std::nullopt},
     {{"f", 5}, {"z", 6}, {"g", std::nullopt}},
     texts({"a", "b", "c", "d", "e", "f", "z"})},
    {"ANumberAmongStringsUnbindsItsSlotAlone",
     Values{text("a"), std::int64_t{42}, text("c")},
     std::nullopt,
     {"a", std::nullopt, "c", std::nullopt, std::nullopt, std::nullopt},
     {{"a", 0}, {"c", 2}, {"", 1}},
     std::nullopt,
     "slot 2;"},
    {"AnyValueThatIsNoTextLeavesTheOthersBound",
     Values{text("radiozurnal"), std::int64_t{7}, nullptr, text("dvojka"), true},
     std::pair{std::optional<std::string>("vltava"), 2},
     {"radiozurnal", std::nullopt, "vltava", "dvojka", std::nullopt},
     {{"radiozurnal", 0}, {"dvojka", 3}, {"vltava", 2}},
     texts({"radiozurnal", "", "vltava", "dvojka", ""}),
     "slot 2, 3, 5;"},
    {"ClearingStoresEmptyText",
     texts({"a", "b", "c", "d", "e"}),
     std::pair{std::optional<std::string>(), 2},
     {"a", "b", std::nullopt, "d", "e"},
     {{"c", std::nullopt}, {"", 2}},
     texts({"a", "b", "", "d", "e"})},
    {"SameIdentifierInTwoSlotsFindsTheLower",
     texts({"", "x", "", "x", ""}),
     std::nullopt,
     {std::nullopt, "x", std::nullopt, "x", std::nullopt},
     {{"x", 1}},
     std::nullopt},
    {"EmptyStringFindsLowestUnboundSlot",
     texts({"a", "b", "", "d", ""}),
     std::nullopt,
     {"a", "b", std::nullopt, "d", std::nullopt},
     {{"", 2}},
     std::nullopt},
    {"SlotBeyondFiveEntryTableIsAbsent",
     texts({"a", "b", "c", "d", "e"}),
     std::nullopt,
     {"a", "b", "c", "d", "e", std::nullopt, std::nullopt},
     {},
     std::nullopt},
    {"WriteBeyondTheTableIsIgnored",
     texts({"a", "b", "c", "d", "e"}),
     std::pair{std::optional<std::string>("z"), 5},
     {"a", "b", "c", "d", "e", std::nullopt},
     {{"z", std::nullopt}},
     std::nullopt},
    {"WriteToNegativeSlotIsIgnored",
     std::nullopt,
     std::pair{std::optional<std::string>("z"), -1},
     Ids(5),
     {{"z", std::nullopt}},
     std::nullopt},
};

class SlotTable : public ::testing::TestWithParam<SlotTableCase> {
  protected:
    void SetUp() override { Service<UserDefaults>::install(defaults); }
    // Runs after the test body has released its own manager pointer, so the next case meets
    // neither this fake nor a table cached from it.
    void TearDown() override {
        Service<UserDefaults>::install(nullptr);
        hotkeyManagerInstance().reset();
    }

    std::shared_ptr<testing::FakeUserDefaults> defaults =
        std::make_shared<testing::FakeUserDefaults>();
};

TEST_P(SlotTable, AnswersAndStoresAsExpected) {
    const auto& c = GetParam();
    // With no stored table the key stays unset, so the case covers a missing table rather than an
    // empty one.
    if (c.stored) defaults->values[HotkeyManager::channelsKey] = *c.stored;
    auto manager = HotkeyManager::create();

    // The write comes before the queries, so a row lists the answers after the change: with "z"
    // put over "g" in slot 6, "g" is no longer found.
    if (c.write) manager->setChannel(c.write->first, c.write->second);

    // Several rows list more slots than their table holds, which checks that reading past the end
    // gives an unbound slot.
    for (std::size_t slot = 0; slot < c.channelIds.size(); ++slot) {
        EXPECT_EQ(manager->channelId(static_cast<int>(slot)), c.channelIds[slot])
            << "slot " << slot;
    }
    EXPECT_EQ(manager->channelId(-1), std::nullopt);
    for (const auto& [id, slot] : c.slots)
        EXPECT_EQ(manager->slot(id), slot) << "id \"" << id << "\"";

    if (c.storedAfter) {
        EXPECT_EQ(defaults->writes, 1);
        // Comparing the whole array also catches lost neighbours and wrong padding, not just the
        // changed slot.
        EXPECT_EQ(defaults->values[HotkeyManager::channelsKey], *c.storedAfter);
    } else {
        EXPECT_EQ(defaults->writes, 0) << "a query or an ignored change never writes";
    }
    if (c.keptNaming) {
        // One request is expected however many queries ran; the assertion stops the test here
        // because the next line indexes the first element.
        ASSERT_EQ(defaults->copiesAsked.size(), 1u);
        // The semicolon in the expected text closes the list, so "slot 2;" does not match a
        // message naming slots 2, 3 and 5.
        EXPECT_NE(defaults->copiesAsked[0].find(c.keptNaming), std::string::npos)
            << defaults->copiesAsked[0];
    } else {
        EXPECT_TRUE(defaults->copiesAsked.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotTable, ::testing::ValuesIn(slotTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table is read from the store once and then kept: queries cost no read, a change
// updates it and writes it whole, and only another store is read again.
TEST(SlotTableStore, TheTableIsReadOnceAndKeptWithEveryChange) {
    auto defaults = std::make_shared<testing::FakeUserDefaults>();
    defaults->values[HotkeyManager::channelsKey] = texts({"a", "b"});
    ScopedService<UserDefaults> userDefaultsService(defaults);
    auto manager = HotkeyManager::create();

    for (int i = 0; i < 3; ++i) EXPECT_EQ(manager->channelId(1), "b");
    EXPECT_EQ(manager->slot("a"), 0);
    manager->setChannel("first", 2);
    EXPECT_EQ(manager->channelId(2), "first");
    // Counted after four queries, a change and one more query, so the change too must work on the
    // table already held.
    EXPECT_EQ(defaults->arrayReads, 1);
    EXPECT_EQ(defaults->values[HotkeyManager::channelsKey], texts({"a", "b", "first", "", ""}));

    auto other = std::make_shared<testing::FakeUserDefaults>();
    other->values[HotkeyManager::channelsKey] = texts({"", "", "other"});
    Service<UserDefaults>::install(other);
    // Slot 0 held "a" in the first store, so an unbound answer shows that nothing was carried
    // over.
    EXPECT_EQ(manager->channelId(0), std::nullopt);
    EXPECT_EQ(manager->channelId(2), "other");

    Service<UserDefaults>::install(nullptr);
    EXPECT_EQ(manager->channelId(2), std::nullopt) << "no store reads as no table";
    // Without a store the change is dropped, not held in memory, as the next query shows.
    manager->setChannel("lost", 1);
    EXPECT_EQ(manager->channelId(1), std::nullopt);
    hotkeyManagerInstance().reset();
}

}  // namespace
}  // namespace kestrum
