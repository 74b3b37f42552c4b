// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/pelio_config.h"
#include "core/shell/radio_config.h"

namespace pelio {
namespace {

using Category = PelioChannel::ChannelCategory;
// These tests check the built-in channel table and the menu sections made from it. The first walks
// the rows once, gathering ids, addresses and a count per category, then compares a few sample
// rows by position. The second passes small hand-made lists through menuSections, flattens the
// result with sectionIds into titles and ids, and ends with the real table. The static_assert
// stops the build if PelioConfig no longer satisfies the RadioAppConfig concept.
static_assert(kestrum::RadioAppConfig<PelioConfig>);

// The table is data: check what must hold for every row, and a few rows by value, rather
// than a second copy of it.
TEST(ChannelTable, HoldsTheBroadcastersTwentyFiveChannels) {
    PelioConfig config;
    auto channels = config.loadChannels();
    // Fatal on purpose: the sample rows further down index up to position 24, which would read
    // past the end of a shorter vector.
    ASSERT_EQ(channels.size(), 25u);

    const std::string base = "https://rozhlas.stream/";
    std::set<std::string> ids, urls;
    std::map<Category, int> perCategory;
    // The first row has no row before it, so it is measured against national, the category whose
    // section comes first in the menu.
    Category previous = Category::national;
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.id);
        EXPECT_TRUE(ids.insert(channel.id).second) << "duplicate id";
        EXPECT_FALSE(channel.name.empty());
        EXPECT_EQ(channel.color.size(), 6u);
        EXPECT_EQ(channel.color.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        std::string url = kestrum::resolveStreamURL(config, channel);
        EXPECT_EQ(url, channel.streamURL());
        // rfind with position 0 can match only at the very start, so a result of 0 means the URL
        // has this prefix.
        EXPECT_EQ(url.rfind(base, 0), 0u) << url;
        EXPECT_GT(url.size(), base.size() + 4);
        EXPECT_EQ(url.substr(url.size() - 4), ".mp3");
        EXPECT_TRUE(urls.insert(url).second) << "two channels share a stream";
        EXPECT_TRUE(kestrum::supportsSeek(channel));
        EXPECT_GE(channel.category, previous) << "categories stand in menu order";
        previous = channel.category;
        ++perCategory[channel.category];
    }
    // 4 + 7 + 14 is the full 25, so no row can sit in a category outside these three.
    EXPECT_EQ(perCategory[Category::national], 4);
    EXPECT_EQ(perCategory[Category::specialty], 7);
    EXPECT_EQ(perCategory[Category::regional], 14);

    struct Row {
        std::size_t position;
        const char* id;
        const char* name;
        const char* color;
        const char* url;
    };
    // With the counts above, positions 0 to 3 are national, 4 to 10 specialty and 11 to 24
    // regional, so the samples include the first row, the last specialty row and the last row. An
    // id need not match its file name: "regina" streams from radio_dab_praha.mp3.
    const Row samples[] = {
        {0, "radiozurnal", "Radiožurnál", "ED2E38", "https://rozhlas.stream/radiozurnal.mp3"},
        {10, "pelio7", "Radio Prague Int.", "000F37",
         "https://rozhlas.stream/radio_prague_int.mp3"},
        {20, "regina", "Rádio Praha", "00AB96", "https://rozhlas.stream/radio_dab_praha.mp3"},
        {24, "zlin", "Zlín", "00AB96", "https://rozhlas.stream/zlin.mp3"},
    };
    for (const auto& row : samples) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(channels[row.position].id, row.id);
        EXPECT_EQ(channels[row.position].name, row.name);
        EXPECT_EQ(channels[row.position].color, row.color);
        EXPECT_EQ(channels[row.position].streamURL(), row.url);
    }

    EXPECT_EQ(config.loadChannels().size(), 25u) << "every load returns the same table";
    EXPECT_EQ(config.appName, "Pelio Menu");
    EXPECT_EQ(config.broadcasterName, "Český rozhlas");
    EXPECT_EQ(config.flagEmoji, "\xF0\x9F\x87\xA8\xF0\x9F\x87\xBF");
}

// Appends to titles without clearing it, so callers pass an empty vector; index i then means the
// same section in both lists.
std::vector<std::vector<std::string>> sectionIds(
    const std::vector<kestrum::MenuSection<PelioChannel>>& sections,
    std::vector<std::optional<std::string>>* titles) {
    std::vector<std::vector<std::string>> ids;
    for (const auto& section : sections) {
        titles->push_back(section.title);
        ids.emplace_back();
        for (const auto& channel : section.channels) ids.back().push_back(channel.id);
    }
    return ids;
}

TEST(MenuSections, GroupByCategoryKeepingInputOrder) {
    PelioConfig config;
    auto make = [](const char* id, Category category) {
        return PelioChannel{id, id, "000000", category, "x.mp3"};
    };
    using enum Category;
    struct Case {
        const char* name;
        std::vector<PelioChannel> input;
        std::vector<std::optional<std::string>> titles;
        std::vector<std::vector<std::string>> ids;
    };
    // In "interleaved", B moves ahead of A although it came second, while A and C keep their
    // order. A category without channels gets no section, and the national one has no title.
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"only regional",
         {make("r1", regional), make("r2", regional)},
         {"regional_stations"},
         {{"r1", "r2"}}},
        {"interleaved",
         {make("A", regional), make("B", national), make("C", regional)},
         {std::nullopt, "regional_stations"},
         {{"B"}, {"A", "C"}}},
        {"all three",
         {make("s", specialty), make("n", national), make("r", regional)},
         {std::nullopt, "specialty_stations", "regional_stations"},
         {{"n"}, {"s"}, {"r"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<std::string>> titles;
        // Without a string table installed every title shows its key.
        auto ids = sectionIds(config.menuSections(c.input), &titles);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(ids, c.ids);
    }

    std::vector<std::optional<std::string>> titles;
    auto ids = sectionIds(config.menuSections(config.loadChannels()), &titles);
    // Fatal because the checks below index all three sections.
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0].size(), 4u);
    EXPECT_EQ(ids[1].size(), 7u);
    EXPECT_EQ(ids[2].size(), 14u);
    EXPECT_EQ(ids[1].front(), "radiozurnal-sport");
    EXPECT_EQ(ids[2].back(), "zlin");
}

}  // namespace
}  // namespace pelio
